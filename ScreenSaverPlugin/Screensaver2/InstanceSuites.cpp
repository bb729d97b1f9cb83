/*
 * Describes each host suite the instance block holds as a name, a version and a pair of accessors
 * generated from a pointer to the block's field. This lets begin and end instance loop over one
 * table instead of naming each field. Both orders list the same fourteen entries, built once as
 * constexpr data.
 */
#include "InstanceSuites.h"

#include <type_traits>

namespace pndw {
namespace {

// Casts the untyped suite pointer to the exact pointer type of the member that Field designates,
// so each entry writes its own field with the right type.
template <auto Field>
void Store(ExporterInstanceData& block, const void* suite)
{
    using Pointer = std::remove_reference_t<decltype(block.*Field)>;
    block.*Field = static_cast<Pointer>(suite);
}

template <auto Field>
const void* Load(const ExporterInstanceData& block)
{
    // Returns the stored pointer as const void*, so the release loop can hand any suite back
    // without knowing its type.
    return block.*Field;
}

// Bundles the name and version passed to the host with the Store and Load instantiations for one
// field. It is usable in constant expressions because both function pointers are fixed at compile
// time.
template <auto Field>
constexpr InstanceSuite Suite(const char* name, int32_t version)
{
    return {name, version, &Store<Field>, &Load<Field>};
}

using D = ExporterInstanceData;

// Each constant pairs one field of the block with its suite name and version constants.
constexpr auto kParam = Suite<&D::exportParamSuite>(kPrSDKExportParamSuite, kPrSDKExportParamSuiteVersion);
constexpr auto kProgress = Suite<&D::exportProgressSuite>(kPrSDKExportProgressSuite, kPrSDKExportProgressSuiteVersion);
constexpr auto kFile = Suite<&D::exportFileSuite>(kPrSDKExportFileSuite, kPrSDKExportFileSuiteVersion);
constexpr auto kInfo = Suite<&D::exportInfoSuite>(kPrSDKExportInfoSuite, kPrSDKExportInfoSuiteVersion);
constexpr auto kError = Suite<&D::errorSuite>(kPrSDKErrorSuite, kPrSDKErrorSuiteVersion);
constexpr auto kClipRender = Suite<&D::clipRenderSuite>(kPrSDKClipRenderSuite, kPrSDKClipRenderSuiteVersion);
constexpr auto kMarker = Suite<&D::markerSuite>(kPrSDKMarkerSuite, kPrSDKMarkerSuiteVersion);
constexpr auto kPPix = Suite<&D::ppixSuite>(kPrSDKPPixSuite, kPrSDKPPixSuiteVersion);
constexpr auto kSequenceAudio = Suite<&D::sequenceAudioSuite>(kPrSDKSequenceAudioSuite, kPrSDKSequenceAudioSuiteVersion);
constexpr auto kSequenceRender = Suite<&D::sequenceRenderSuite>(kPrSDKSequenceRenderSuite, kPrSDKSequenceRenderSuiteVersion);
constexpr auto kTime = Suite<&D::timeSuite>(kPrSDKTimeSuite, kPrSDKTimeSuiteVersion);
constexpr auto kExporterUtility = Suite<&D::exporterUtilitySuite>(kPrSDKExporterUtilitySuite, kPrSDKExporterUtilitySuiteVersion);
constexpr auto kPPix2 = Suite<&D::ppix2Suite>(kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
constexpr auto kWindow = Suite<&D::windowSuite>(kPrSDKWindowSuite, kPrSDKWindowSuiteVersion);

} // namespace

const std::array<InstanceSuite, 14>& SuitesInAcquireOrder()
{
    static constexpr std::array<InstanceSuite, 14> order{
        kParam, kProgress, kFile, kInfo, kError, kClipRender, kMarker,
        kPPix, kSequenceAudio, kSequenceRender, kTime, kExporterUtility, kPPix2, kWindow};
    return order;
}

const std::array<InstanceSuite, 14>& SuitesInReleaseOrder()
{
    // Time sits after PPix 2 here, unlike the acquisition order.
    static constexpr std::array<InstanceSuite, 14> order{
        kParam, kProgress, kFile, kInfo, kError, kClipRender, kMarker,
        kPPix, kSequenceAudio, kSequenceRender, kExporterUtility, kPPix2, kTime, kWindow};
    return order;
}

} // namespace pndw
