/*
 * Builds the parameter set of a new preset. It reads the source sequence once (size, frame
 * duration, field type, pixel aspect, audio channel type), then walks the panel table in order,
 * adding each group and each parameter with its range and default. A default comes from the table
 * or from the source, as the item says. Ends by setting the params version.
 */
#include "GenerateDefaultParams.h"

#include "PanelTable.h"
#include "SDK_Exporter.h"

namespace {

// What a new preset takes from the source sequence.
struct SourceDefaults {
    int32_t width = 0;
    int32_t height = 0;
    PrTime ticksPerFrame = 0;
    int32_t fieldType = 0;
    int32_t aspectNumerator = 0;
    int32_t aspectDenominator = 0;
    int32_t channelType = 0;
};

// With no info suite, every field keeps 0 except the size, which falls back to 720×480.
SourceDefaults ReadSource(const PrSDKExportInfoSuite* info, exExporterID exporterID)
{
    SourceDefaults source;
    if (info) {
        // The value starts zeroed and the call's result is ignored, so a key the suite leaves
        // unfilled reads as 0.
        auto ask = [&](exSourceInfoKey key) {
            exOneParamValue value{};
            info->GetExportSourceInfo(exporterID, key, &value);
            return value;
        };
        source.width = ask(kExSourceInfo_VideoWidth).intValue;
        source.height = ask(kExSourceInfo_VideoHeight).intValue;
        source.ticksPerFrame = ask(kExSourceInfo_VideoFrameRate).timeValue;
        source.fieldType = ask(kExSourceInfo_VideoFieldType).intValue;
        source.aspectNumerator = ask(kExSourceInfo_PixelAspectNumerator).intValue;
        source.aspectDenominator = ask(kExSourceInfo_PixelAspectDenominator).intValue;
        source.channelType = ask(kExSourceInfo_AudioChannelType).intValue;
    }
    // Only width and height get a fallback; a zero frame duration, aspect or field type is kept as
    // 0.
    if (source.width == 0)
        source.width = 720;
    if (source.height == 0)
        source.height = 480;
    return source;
}

exOneParamValue DefaultOf(const pndw::PanelItem& item, const SourceDefaults& source)
{
    // Starts from the table's default, so any field the source does not override keeps the table's
    // value.
    exOneParamValue value = item.defaultValue;
    switch (item.defaultFrom) {
    case pndw::PanelDefault::Table: break;
    case pndw::PanelDefault::SourceWidth: value.intValue = source.width; break;
    case pndw::PanelDefault::SourceHeight: value.intValue = source.height; break;
    case pndw::PanelDefault::SourcePixelAspect:
        value.ratioValue = {source.aspectNumerator, source.aspectDenominator};
        break;
    case pndw::PanelDefault::SourceFrameRate: value.timeValue = source.ticksPerFrame; break;
    case pndw::PanelDefault::SourceFieldType: value.intValue = source.fieldType; break;
    // A channel type whose value is below stereo's is raised to stereo; larger ones are kept.
    case pndw::PanelDefault::SourceChannels:
        value.intValue = source.channelType < kPrAudioChannelType_Stereo ? kPrAudioChannelType_Stereo
                                                                          : source.channelType;
        break;
    }
    return value;
}

} // namespace

prResult exSDKGenerateDefaultParams(exportStdParms* /*stdParms*/, exGenerateDefaultParamRec* record)
{
    const auto* block = static_cast<const ExporterInstanceData*>(record->privateData);
    // Without the instance's data no parameters are added, yet the call still reports success.
    if (!block)
        return exResult_Success;
    const exExporterID exporterID = record->exporterPluginID;
    const SourceDefaults source = ReadSource(block->exportInfoSuite, exporterID);

    const PrSDKExportParamSuite* params = block->exportParamSuite;
    if (!params)
        return exResult_Success;

    // Without a time suite this stays 0, so an item whose maximum is one second gets a maximum of
    // 0.
    PrTime ticksPerSecond = 0;
    if (block->timeSuite)
        block->timeSuite->GetTicksPerSecond(&ticksPerSecond);

    int32_t multiGroup = 0;
    params->AddMultiGroup(exporterID, &multiGroup);
    multiGroup = 0;  // every handler works on multigroup 0

    for (const pndw::PanelItem& item : pndw::PanelItems()) {
        if (item.kind == pndw::PanelItemKind::Group) {
            params->AddParamGroup(exporterID, multiGroup, item.parent.c_str(), item.identifier.c_str(),
                                  WideToUTF16(item.name).c_str(), item.hidden ? 1 : 0, 0);
            continue;
        }
        exNewParamInfo info{};
        safeStrCpy(info.identifier, sizeof info.identifier, item.identifier.c_str());
        info.paramType = item.type;
        info.flags = item.flags;
        info.paramValues.structVersion = exParamValuesVersion;
        info.paramValues.rangeMin = item.minimum;
        info.paramValues.rangeMax = item.maximum;
        // Replaces the table's maximum with one second in host ticks, whatever the table held.
        if (item.maximumIsOneSecond)
            info.paramValues.rangeMax.timeValue = ticksPerSecond;
        info.paramValues.value = DefaultOf(item, source);
        info.paramValues.disabled = 0;
        info.paramValues.hidden = item.hidden ? 1 : 0;
        params->AddParam(exporterID, multiGroup, item.parent.c_str(), &info);
    }
    // Marks the set with the table's version, after every group and parameter is added.
    params->SetParamsVersion(exporterID, pndw::kParamsVersion);
    return exResult_Success;
}
