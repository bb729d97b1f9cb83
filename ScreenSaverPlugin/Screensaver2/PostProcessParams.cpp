/*
 * Labels the export panel and fills its value lists. The first pass over PanelItems sets each
 * item's description, and its label unless the label goes with a list. The second pass goes over
 * the lists in fill order: it sets those labels, rebuilds each list and turns entries that carry a
 * frame rate into a frame duration in host ticks. Last, the hidden codec-settings button gets
 * private data if it has none. The function returns success even when the instance block or param
 * suite is missing, and then the panel is left as the host has it.
 */
#include "PostProcessParams.h"

#include "PanelTable.h"
#include "SDK_Exporter.h"

#include <cstdint>

prResult exSDKPostProcessParams(exportStdParms* /*stdParms*/, exPostProcessParamsRec* record)
{
    const auto* block = static_cast<const ExporterInstanceData*>(record->privateData);
    // With no block or param suite there is nothing to call, and success lets the host carry on.
    if (!block || !block->exportParamSuite)
        return exResult_Success;
    const PrSDKExportParamSuite* params = block->exportParamSuite;
    const exExporterID exporterID = record->exporterPluginID;
    constexpr int32_t multiGroup = 0;

    // Stays 0 when the time suite is missing; TicksPerFrame is then given 0 as the tick rate.
    PrTime ticksPerSecond = 0;
    if (block->timeSuite)
        block->timeSuite->GetTicksPerSecond(&ticksPerSecond);

    auto setLabel = [&](const pndw::PanelItem& item) {
        params->SetParamName(exporterID, multiGroup, item.identifier.c_str(), WideToUTF16(*item.label).c_str());
    };

    for (const pndw::PanelItem& item : pndw::PanelItems()) {
        // Items labelled with their list are skipped here and get their label in the second loop,
        // just before their list is filled.
        if (item.label && !item.labelWithList)
            setLabel(item);
        if (!item.description.empty())
            params->SetParamDescription(exporterID, multiGroup, item.identifier.c_str(),
                                        WideToUTF16(item.description).c_str());
    }

    for (const pndw::PanelItem* listItem : pndw::PanelListsInFillOrder()) {
        const pndw::PanelItem& item = *listItem;
        if (item.label && item.labelWithList)
            setLabel(item);
        // The list is rebuilt from scratch on each call, so entries from an earlier call are
        // dropped before the entries are added again.
        params->ClearConstrainedValues(exporterID, multiGroup, item.identifier.c_str());
        for (const pndw::PanelListEntry& entry : item.list) {
            exOneParamValue value = entry.value;
            // A nonzero rate numerator marks a frame-rate entry: its timeValue is replaced by the
            // ticks of one frame at that rate.
            if (entry.rateNumerator != 0)
                value.timeValue = pndw::TicksPerFrame(ticksPerSecond, entry.rateNumerator, entry.rateDenominator);
            params->AddConstrainedValuePair(exporterID, multiGroup, item.identifier.c_str(), &value,
                                            WideToUTF16(entry.label).c_str());
        }
    }

    // The hidden codec-settings button carries 4 zero bytes of private data,
    // set once when the host has none for it.
    uint32_t size = 0;
    // A null buffer only asks for the size, so a size of 0 means the host holds no data for the
    // button.
    params->GetParamPrivateData(exporterID, multiGroup, "ADBEVideoCodecPrefsButton", &size, nullptr);
    if (size == 0) {
        const uint32_t zero = 0;
        params->SetParamPrivateData(exporterID, multiGroup, "ADBEVideoCodecPrefsButton", sizeof(zero), &zero);
    }
    return exResult_Success;
}
