/* "MediaCore Export Param Suite" version 4: the exporter's settings panel.
 *
 * The plug-in declares a tree: multigroups (one per output; exporters here use
 * index 0) hold groups, groups hold groups and parameters. The host keeps every
 * value, stores them with the preset and shows them in its export dialog. All
 * identifiers are ASCII (< exIdentifierLength), all texts UTF-16 with a NUL.
 * The host copies everything it is given; no pointer is kept past a call. */
#ifndef EXPORTER_SDK_SDKPARAMSUITE_H
#define EXPORTER_SDK_SDKPARAMSUITE_H

#include "exporter_sdk/SDKTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kPrSDKExportParamSuite "MediaCore Export Param Suite"
#define kPrSDKExportParamSuiteVersion 4

/* The parent of every top-level tab. */
#define exParamGroup_Top "ADBETopParamGroup"

/* Parameter types. Which exOneParamValue field carries the value:
 *   bool            intValue, 1 ticked, 0 not (any other value reads as not ticked)
 *   int             intValue
 *   float           floatValue
 *   ticksFrameRate  timeValue, ticks per frame
 *   string          exParamValues.paramString (value fields unused)
 *   button          no value
 *   ratio           ratioValue */
typedef int32_t exParamType;
enum {
    exParamType_bool = 1,
    exParamType_int = 2,
    exParamType_float = 3,
    exParamType_ticksFrameRate = 4,
    exParamType_string = 6,
    exParamType_button = 7,
    exParamType_ratio = 11
};

/* Display flags of a parameter. */
typedef int32_t exParamFlags;
enum {
    exParamFlag_none = 0,
    exParamFlag_slider = 1   /* show an int or float with a range as a slider */
};

typedef struct exRatioValue {
    int32_t numerator;
    int32_t denominator;
} exRatioValue;

/* One value of any type; only the field of the parameter's type is meaningful.
 * A plain record (no union): zero-fill it and set the one field. */
typedef struct exOneParamValue {
    int32_t intValue;
    double floatValue;
    PrTime timeValue;
    exRatioValue ratioValue;
} exOneParamValue;

#define exParamValuesVersion 1

/* The whole state of one parameter as the host keeps it. */
typedef struct exParamValues {
    int32_t structVersion;  /* exParamValuesVersion */
    exOneParamValue rangeMin;
    exOneParamValue rangeMax;
    exOneParamValue value;  /* current value; at declaration the default */
    PrUTF16Char paramString[exStringLength];
    int32_t disabled;
    int32_t hidden;
} exParamValues;

/* Declaration of a new parameter. */
typedef struct exNewParamInfo {
    char identifier[exIdentifierLength];
    exParamType paramType;
    exParamFlags flags;
    exParamValues paramValues;
} exNewParamInfo;

typedef struct PrSDKExportParamSuite {
    /* Adds a multigroup and answers its index (0 for the first). */
    prResult (*AddMultiGroup)(exExporterID exporterID, int32_t* outIndex);

    /* Adds a group under parentGroupID (exParamGroup_Top or an earlier group).
     * groupName is the group's name until SetParamName gives it a label.
     * An identifier already in use answers exResult_InvalidArgument. */
    prResult (*AddParamGroup)(exExporterID exporterID, int32_t multiGroupIndex,
                              const char* parentGroupID, const char* groupID,
                              const PrUTF16Char* groupName, int32_t hidden,
                              int32_t disabled);

    /* Adds a parameter at the end of groupID. */
    prResult (*AddParam)(exExporterID exporterID, int32_t multiGroupIndex,
                         const char* groupID, const exNewParamInfo* paramInfo);

    /* Label of a parameter or of a group. */
    prResult (*SetParamName)(exExporterID exporterID, int32_t multiGroupIndex,
                             const char* paramID, const PrUTF16Char* name);

    /* Tool tip of a parameter. */
    prResult (*SetParamDescription)(exExporterID exporterID, int32_t multiGroupIndex,
                                    const char* paramID, const PrUTF16Char* description);

    /* Copies the whole state of a parameter into *outValues. An unknown
     * identifier answers exResult_InvalidArgument and leaves *outValues as it
     * was. */
    prResult (*GetParamValue)(exExporterID exporterID, int32_t multiGroupIndex,
                              const char* paramID, exParamValues* outValues);

    /* Replaces the whole state of a parameter (value, string, range, hidden,
     * disabled). Does not call the plug-in back. */
    prResult (*ChangeParam)(exExporterID exporterID, int32_t multiGroupIndex,
                            const char* paramID, const exParamValues* values);

    /* The value list of a parameter, shown as a popup: cleared, then filled
     * pair by pair in display order. */
    prResult (*ClearConstrainedValues)(exExporterID exporterID, int32_t multiGroupIndex,
                                       const char* paramID);
    prResult (*AddConstrainedValuePair)(exExporterID exporterID, int32_t multiGroupIndex,
                                        const char* paramID, const exOneParamValue* value,
                                        const PrUTF16Char* label);

    /* Version of the whole parameter set, stored with the preset. */
    prResult (*SetParamsVersion)(exExporterID exporterID, int32_t version);
    prResult (*GetParamsVersion)(exExporterID exporterID, int32_t* outVersion);

    /* Opaque bytes the host stores with a parameter. With data null,
     * GetParamPrivateData writes the stored size to *ioSize (0 when none);
     * otherwise it copies at most *ioSize bytes and writes the stored size. */
    prResult (*GetParamPrivateData)(exExporterID exporterID, int32_t multiGroupIndex,
                                    const char* paramID, uint32_t* ioSize, void* data);
    prResult (*SetParamPrivateData)(exExporterID exporterID, int32_t multiGroupIndex,
                                    const char* paramID, uint32_t size, const void* data);
} PrSDKExportParamSuite;

#ifdef __cplusplus
}
#endif

#endif
