/*
 * Pins the exporter SDK header's record layouts, four-character codes and enumerator numbers. The
 * extern "C" functions are compiled in a C translation unit and report sizeof and offsetof as the
 * C compiler sees them. The first test compares those results with the C++ view of the same
 * records. static_asserts fix a few values at compile time, and a table checks that selectors,
 * results and parameter types keep their numbers.
 */
#include "exporter_sdk/ExporterSDK.h"

#include <gtest/gtest.h>

extern "C" {
// These are defined in sdk_layout_c.c and declared with C linkage, so the names link without C++
// mangling.
size_t sdk_c_sizeof_render_params(void);
size_t sdk_c_sizeof_param_values(void);
size_t sdk_c_sizeof_do_export(void);
size_t sdk_c_sizeof_output_settings(void);
size_t sdk_c_offset_end_time(void);
uint32_t sdk_c_yv12(void);
}

// The plug-in writes recordSize = 36 into the render loop's parameters; the
// record must have that size in both languages.
static_assert(sizeof(ExportLoopRenderParams) == 36);
// The first character lands in the highest byte: 'S' is 0x53 and 'R' is 0x52.
static_assert(exFourCC('S', 'C', 'V', 'R') == 0x53435652u);
// The constant is compared after a cast to prResult, so the check does not depend on how the
// enumerator's type treats the high bit.
static_assert(exResult_ExportPaused == static_cast<prResult>(0x8003000Fu));
static_assert(sizeof(PrUTF16Char) == 2);

TEST(ExporterSdk, RecordsHaveTheSameLayoutInCAndCpp)
{
    EXPECT_EQ(sdk_c_sizeof_render_params(), sizeof(ExportLoopRenderParams));
    EXPECT_EQ(sdk_c_sizeof_param_values(), sizeof(exParamValues));
    EXPECT_EQ(sdk_c_sizeof_do_export(), sizeof(exDoExportRec));
    EXPECT_EQ(sdk_c_sizeof_output_settings(), sizeof(exQueryOutputSettingsRec));
    // The offset of endTime is checked as well, because equal total sizes can still hide fields
    // that are padded differently.
    EXPECT_EQ(sdk_c_offset_end_time(), offsetof(ExportLoopRenderParams, endTime));
    EXPECT_EQ(sdk_c_yv12(), PrPixelFormat_YUV420Planar8u_601);
}

TEST(ExporterSdk, SelectorAndResultNumbers)
{
    // Enumerators from different enums are all compared as int, and the name labels any failing
    // row.
    struct Case { int actual; int expected; const char* name; };
    const Case cases[] = {
        {exSelStartup, 0, "startup"},
        {exSelBeginInstance, 2, "begin instance"},
        {exSelGenerateDefaultParams, 3, "default params"},
        {exSelPostProcessParams, 4, "post process"},
        {exSelValidateParamChanged, 5, "validate"},
        {exSelGetParamSummary, 6, "summary"},
        {exSelParamButton, 7, "button"},
        {exSelEndInstance, 8, "end instance"},
        {exSelExport, 9, "export"},
        {exSelQueryExportFileExtension, 10, "file extension"},
        {exSelQueryOutputSettings, 13, "output settings"},
        {exSelValidateOutputSettings, 14, "validate output settings"},
        {exResult_ErrMemory, 7, "no memory"},
        {exResult_ButtonCancelled, 29, "button cancelled"},
        {exResult_ExportFailed, 99, "export failed"},
        {exResult_Unsupported, -100, "unsupported"},
        {exParamType_bool, 1, "bool"},
        {exParamType_int, 2, "int"},
        {exParamType_float, 3, "float"},
        {exParamType_ticksFrameRate, 4, "frame rate"},
        {exParamType_string, 6, "string"},
        {exParamType_button, 7, "button type"},
        {exParamType_ratio, 11, "ratio"},
        {kPrAudioSampleType_32BitFloat, 6, "float samples"},
        {kPrAudioChannelType_51, 3, "5.1"},
    };
    // EXPECT rather than ASSERT, so every wrong number is reported in one run.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}
