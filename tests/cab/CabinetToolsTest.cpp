#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>

#include "CabFixture.h"
#include "Cabinet.h"

namespace {

using namespace cabtest;
using pndw_msiManipulation::ConvertFileToCab;

struct CommandResult {
    int status;
    std::string output;
};

// Runs a command (paths are our own temporary ones, quoted) and collects its
// standard output and error.
CommandResult RunCommand(const std::string& command) {
    CommandResult run{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        run.output += buffer.data();
    }
    run.status = pclose(pipe);
    return run;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

struct ToolCase {
    std::uint64_t size;
    std::string name;
};

void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.size << "_bytes_as_" << c.name;
}

class CabinetReaders : public TempDir, public testing::WithParamInterface<ToolCase> {};

TEST_P(CabinetReaders, ReadOneStoredFileOfTheRightNameAndSize) {
    const ToolCase& c = GetParam();
    const fs::path source = MakeSource("source.bin", c.size);
    const fs::path cab = dir / "test.cab";
    ASSERT_EQ(ConvertFileToCab(source.string(), cab.string(), c.name), c.size);

    const CommandResult test = RunCommand("cabextract -t " + Quoted(cab));
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("  " + c.name + "  OK"), std::string::npos) << test.output;
    EXPECT_NE(test.output.find("All done, no errors."), std::string::npos) << test.output;

    // The file carries a valid MS-DOS date (Windows Installer refuses to
    // extract one whose date does not convert): the earliest one there is.
    const CommandResult contents = RunCommand("cabextract -l " + Quoted(cab));
    EXPECT_EQ(contents.status, 0) << contents.output;
    EXPECT_NE(contents.output.find("| 01.01.1980 00:00:00 | " + c.name + "\n"), std::string::npos) << contents.output;

    // gcab lists "name size date attributes", one line per file.
    const CommandResult list = RunCommand("gcab -l -v " + Quoted(cab));
    EXPECT_EQ(list.status, 0) << list.output;
    std::istringstream lines(list.output);
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            listed.push_back(line);
        }
    }
    ASSERT_EQ(listed.size(), 1u) << list.output;
    std::istringstream fields(listed[0]);
    std::string name;
    std::uint64_t size = 0;
    fields >> name >> size;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(size, c.size);

    // Extracted again, the file is the source byte for byte.
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const CommandResult extract = RunCommand("cabextract -q -d " + Quoted(out) + " " + Quoted(cab));
    EXPECT_EQ(extract.status, 0) << extract.output;
    EXPECT_EQ(ReadAll(out / c.name), ReadAll(source));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CabinetReaders,
                         testing::Values(ToolCase{0, "audioFile"}, ToolCase{1, "videoFile"},
                                         ToolCase{41, "settingsFile"}, ToolCase{32768, "SDL32Bitdll"},
                                         ToolCase{32769, "screenSaverFile32"},
                                         ToolCase{3 * 1024 * 1024 + 17, "screenSaverFile64"}));

} // namespace
