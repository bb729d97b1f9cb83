#pragma once

// Running the real tools the tests check outputs with (msiinfo, cabextract,
// unzip, vpxdec, ...) and reading what they print. Header-only; shared by the
// test folders that drive whole exports.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testtools {

// The shell form of a text, safe whatever it holds.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct ShellResult {
    int status;
    std::string output;  // standard output and standard error
};

inline ShellResult Shell(const std::string& command) {
    ShellResult result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> chunk{};
    while (const std::size_t got = fread(chunk.data(), 1, chunk.size(), pipe)) result.output.append(chunk.data(), got);
    result.status = pclose(pipe);
    return result;
}

// Runs a tool that must succeed; its output.
inline std::string Tool(const std::string& command) {
    const ShellResult r = Shell(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    return r.output;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The rows of one installer table as `msiinfo export` prints them (three
// header lines, then tab-separated cells), each row as its cells.
inline std::vector<std::vector<std::string>> MsiRows(const std::string& db, const std::string& table) {
    std::istringstream lines(Tool("msiinfo export " + Quote(db) + " " + table));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    for (int header = 0; header < 3 && std::getline(lines, line); ++header) {
    }
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) cells.push_back(field);
        if (!cells.empty()) rows.push_back(std::move(cells));
    }
    return rows;
}

// The same rows by their key (first cell).
using MsiTable = std::map<std::string, std::vector<std::string>>;
inline MsiTable MsiTableByKey(const std::string& db, const std::string& table) {
    MsiTable byKey;
    for (auto& row : MsiRows(db, table)) byKey[row[0]] = std::move(row);
    return byKey;
}

}  // namespace testtools
