/*
 * Checks the cocoa::Error value type and the errno-to-Cocoa-code mapping for failed writes. It
 * covers the numeric code constants, CocoaCodeForWriteErrno, and how the localized accessors read
 * the user-info map or fall back.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "cocoa/Error.h"

namespace {

using namespace cocoa;

TEST(CocoaError, CodesAreThoseOfTheSystem) {
    EXPECT_EQ(NSFileNoSuchFileError, 4);
    EXPECT_EQ(NSFileWriteNoPermissionError, 513);
    EXPECT_EQ(NSFileWriteFileExistsError, 516);
    EXPECT_EQ(NSFileWriteOutOfSpaceError, 640);
    EXPECT_EQ(NSUserCancelledError, 3072);
}

TEST(CocoaError, WriteErrnoMapsToCocoaCodes) {
    // Several errno values share one code. EEXIST and ENOTEMPTY give 516, EACCES and EPERM give
    // 513, ENOENT and ENOTDIR give 4, and both EIO and 0 give 512.
    const std::pair<int, long> cases[] = {
        {EEXIST, 516}, {ENOTEMPTY, 516}, {EACCES, 513},       {EPERM, 513}, {ENOENT, 4},
        {ENOTDIR, 4},  {ENOSPC, 640},    {EROFS, 642},        {ENAMETOOLONG, 514},
        {EIO, 512},    {0, 512},
    };
    for (const auto& [posix, code] : cases) {
        // Streaming posix into the assertion names the failing errno in the report.
        EXPECT_EQ(CocoaCodeForWriteErrno(posix), code) << posix;
    }
}

TEST(CocoaError, UserInfoGivesTheLocalizedTexts) {
    const Error error(NSCocoaErrorDomain, NSFileWriteFileExistsError,
                      {{NSLocalizedDescriptionKey, "“a” couldn’t be created."},
                       {NSLocalizedFailureReasonErrorKey, "It exists.\nReally."},
                       {NSLocalizedRecoverySuggestionErrorKey, "Remove it."},
                       {NSFilePathErrorKey, "/tmp/a"}});
    EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(error.code(), 516);
    EXPECT_EQ(error.localizedDescription(), "“a” couldn’t be created.");
    EXPECT_EQ(error.localizedFailureReason(), "It exists.\nReally.");
    EXPECT_EQ(error.localizedRecoverySuggestion(), "Remove it.");
    // Keys other than the three localized ones stay in userInfo and are read with at.
    EXPECT_EQ(error.userInfo().at(NSFilePathErrorKey), "/tmp/a");
}

TEST(CocoaError, WithoutUserInfoOnlyTheDescriptionAnswers) {
    const Error error(NSPOSIXErrorDomain, -3);
    // Only the description falls back to generic text, here "error -3." built from the domain and
    // code. The reason and suggestion answer nullopt, not an empty string.
    EXPECT_EQ(error.localizedDescription(), "The operation couldn’t be completed. (NSPOSIXErrorDomain error -3.)");
    EXPECT_EQ(error.localizedFailureReason(), std::nullopt);
    EXPECT_EQ(error.localizedRecoverySuggestion(), std::nullopt);
}

} // namespace
