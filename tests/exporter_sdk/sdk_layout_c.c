/* Compiled as C: proves the headers are C and reports the C layout. */
#include "exporter_sdk/ExporterSDK.h"

size_t sdk_c_sizeof_render_params(void) { return sizeof(ExportLoopRenderParams); }
size_t sdk_c_sizeof_param_values(void) { return sizeof(exParamValues); }
size_t sdk_c_sizeof_do_export(void) { return sizeof(exDoExportRec); }
size_t sdk_c_sizeof_output_settings(void) { return sizeof(exQueryOutputSettingsRec); }
size_t sdk_c_offset_end_time(void) { return offsetof(ExportLoopRenderParams, endTime); }
uint32_t sdk_c_yv12(void) { return PrPixelFormat_YUV420Planar8u_601; }
