// The loadable build's translation unit. The entry itself lives in
// SDK_Exporter.cpp (front end library), pulled in whole so that xSDKExport is
// exported from the shared object.
