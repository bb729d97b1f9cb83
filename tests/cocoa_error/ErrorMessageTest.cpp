/*
 * Checks how ErrorMessage turns a cocoa::Error into text. MakeMessage builds five labelled lines,
 * each starting with a newline, in the order reason, suggestion, code, domain and description, and
 * it keeps a label with empty text when that user-info entry is absent. GetString reads one
 * optional text through a member-function pointer.
 */
#include <gtest/gtest.h>

#include "MacErrorMessage.h"
#include "cocoa/Error.h"

namespace {

using namespace cocoa;
using pndw::ErrorMessage;

TEST(ErrorMessage, EveryLabelIsPresentWhenItsValueIsNil) {
    // Only the description key is set, so the "because " and "you could try " lines end right
    // after their labels.
    const Error error(NSCocoaErrorDomain, NSFileWriteFileExistsError,
                      {{NSLocalizedDescriptionKey, "The file “Clip” couldn’t be saved because it exists."}});
    EXPECT_EQ(ErrorMessage::MakeMessage(error),
              "\nbecause "
              "\nyou could try "
              "\nerror code: 516"
              "\nerror domain: NSCocoaErrorDomain"
              "\nerror description: The file “Clip” couldn’t be saved because it exists.");
}

TEST(ErrorMessage, TextsAreTakenWholeInOrder) {
    // The reason has a newline inside it, and the expected text shows it is copied as it is.
    const Error error(NSPOSIXErrorDomain, -13,
                      {{NSLocalizedDescriptionKey, "Denied."},
                       {NSLocalizedFailureReasonErrorKey, "First sentence.\nSecond sentence."},
                       {NSLocalizedRecoverySuggestionErrorKey, "asking an administrator."}});
    EXPECT_EQ(ErrorMessage::MakeMessage(error),
              "\nbecause First sentence.\nSecond sentence."
              "\nyou could try asking an administrator."
              "\nerror code: -13"
              "\nerror domain: NSPOSIXErrorDomain"
              "\nerror description: Denied.");
}

TEST(ErrorMessage, DescriptionFallsBackToTheGenericText) {
    const Error error(NSCocoaErrorDomain, NSFileNoSuchFileError);
    const std::string text = ErrorMessage::MakeMessage(error);
    // rfind('\n') picks out the last line, which is the description. With no user info, that text
    // is Error's generic fallback built from the domain and code 4.
    EXPECT_EQ(text.substr(text.rfind('\n')),
              "\nerror description: The operation couldn’t be completed. (NSCocoaErrorDomain error 4.)");
}

TEST(ErrorMessage, GetStringAnswersEmptyForNil) {
    const Error error(NSCocoaErrorDomain, 513, {{NSLocalizedRecoverySuggestionErrorKey, "x"}});
    // A nil text comes back as an empty string, and a set text comes back unchanged.
    EXPECT_EQ(ErrorMessage::GetString(error, &Error::localizedFailureReason), "");
    EXPECT_EQ(ErrorMessage::GetString(error, &Error::localizedRecoverySuggestion), "x");
}

} // namespace
