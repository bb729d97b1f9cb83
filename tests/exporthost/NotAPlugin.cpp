// A loadable library that is not an exporter: it exports no xSDKExport.
extern "C" __attribute__((visibility("default"))) int notAnExporter() { return 1; }
