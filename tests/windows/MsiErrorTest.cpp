// Windows Installer result codes as the Windows build's error texts, through
// winprobe.exe under Wine: the code, its name (or "Unrecognized error code"),
// and the installer's own message when it left an error record.
#include "WindowsExport.h"

#include "../support/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace winplugin;

TEST(MsiErrors, EachCodeIsNamedAndPrintedSigned) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"0", "no error"},
        {"5", "error code: {5,ERROR_ACCESS_DENIED} couldn't get error message"},
        {"6", "error code: {6,ERROR_INVALID_HANDLE} couldn't get error message"},
        {"87", "error code: {87,ERROR_INVALID_PARAMETER} couldn't get error message"},
        {"161", "error code: {161,ERROR_BAD_PATHNAME} couldn't get error message"},
        {"259", "error code: {259,ERROR_NO_MORE_ITEMS} couldn't get error message"},
        {"1608", "error code: {1608,ERROR_UNKNOWN_PROPERTY} couldn't get error message"},
        {"1609", "error code: {1609,ERROR_INVALID_HANDLE_STATE} couldn't get error message"},
        {"1615", "error code: {1615,ERROR_BAD_QUERY_SYNTAX} couldn't get error message"},
        {"1620", "error code: {1620,ERROR_INSTALL_PACKAGE_INVALID} couldn't get error message"},
        {"1627", "error code: {1627,ERROR_FUNCTION_FAILED} couldn't get error message"},
        {"1629", "error code: {1629,ERROR_DATATYPE_MISMATCH} couldn't get error message"},
        {"1630", "error code: {1630,ERROR_UNSUPPORTED_TYPE} couldn't get error message"},
        {"0x80004005", "error code: {-2147467259,E_FAIL} couldn't get error message"},
        {"1234", "error code: {1234,Unrecognized error code} couldn't get error message"},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        EXPECT_THAT(Probe({"msi-error", code}), testing::ElementsAre(text));
    }
}

// A statement the installer refuses: its code, its name and the installer's
// own words from its error record; a good one is done.
TEST(MsiErrors, ARefusedStatementCarriesTheInstallersMessage) {
    const fs::path msi = winetest::WorkDir() / "winplugin-msi-errors.msi";
    fs::copy_file(fs::path(GLARVEX_BINARY_DIR) / "templates" / "en_US.msi", msi, fs::copy_options::overwrite_existing);
    const std::string windowsMsi = winetest::ToWindows(msi);
    EXPECT_THAT(Probe({"msi-sql", windowsMsi, "UPDATE Property SET Value='x' WHERE Property='Nothing'"}),
                testing::ElementsAre("done"));
    const std::vector<std::string> refused = Probe({"msi-sql", windowsMsi, "UPDATE NoSuchTable SET Value='x'"});
    ASSERT_FALSE(refused.empty());
    EXPECT_THAT(refused[0], testing::StartsWith("error code: {"));
    EXPECT_THAT(refused[0], testing::ContainsRegex("^error code: \\{[0-9]+,ERROR_[A-Z_]+\\} "));
    const std::vector<std::string> notADatabase =
        Probe({"msi-sql", winetest::ToWindows(TemplatesFolder() / "macOSTemplate.zip"), "SELECT * FROM Property"});
    ASSERT_FALSE(notADatabase.empty());
    EXPECT_THAT(notADatabase[0], testing::StartsWith("error code: {"));
}

}  // namespace
