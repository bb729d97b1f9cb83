#pragma once

// Helpers for the installer database tests: fresh copies of a built template,
// running msitools and reading their output back, and a whole-database
// snapshot (every table, every stream, the summary information) taken through
// libmsi's table export, so a test can say exactly which cells an edit may
// change.

#include <libmsi.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace msitest {

namespace fs = std::filesystem;

inline const std::string TemplateDir = std::string(GLARVEX_BINARY_DIR) + "/templates";

inline std::string TemplatePath(const std::string& languageId) {
    return TemplateDir + "/" + languageId + ".msi";
}

// The shell form of a path, safe whatever it holds.
inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

struct CommandResult {
    int status = -1;
    std::string output; // standard output only
};

inline CommandResult RunTool(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    result.status = pclose(pipe);
    return result;
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty() && part.back() == '\r') {
            part.pop_back();
        }
        parts.push_back(part);
    }
    return parts;
}

inline std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }
    return fields;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string Fingerprint(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    std::ostringstream out;
    out << std::hex << hash << ":" << std::dec << bytes.size();
    return out.str();
}

// One table in the installer text format: column names and rows of text cells.
struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    size_t Column(const std::string& name) const {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

// Every table by name; the streams as the pseudo-table "_Streams" (Name, a
// fingerprint of the content), without the SummaryInformation stream, whose
// properties are the table "_SummaryInformation". Taken through libmsi's own
// table export (what msiinfo export and msidump print), in this process: a
// dump through the tools costs a process per table. Every stream is also
// written to scratchDir/_Streams/<name> for tools to read.
using Snapshot = std::map<std::string, Table>;

inline Table ParseIdt(const std::string& text) {
    Table table;
    std::vector<std::string> lines = Split(text, '\n');
    if (lines.size() >= 3) {
        table.columns = SplitFields(lines[0]);
        for (size_t i = 3; i < lines.size(); ++i) {
            table.rows.push_back(SplitFields(lines[i]));
        }
    }
    return table;
}

inline std::vector<std::string> FetchStrings(LibmsiDatabase* db, const std::string& sql) {
    std::vector<std::string> values;
    GError* error = nullptr;
    LibmsiQuery* query = libmsi_query_new(db, sql.c_str(), &error);
    if (query != nullptr && libmsi_query_execute(query, nullptr, &error)) {
        while (LibmsiRecord* record = libmsi_query_fetch(query, nullptr)) {
            gchar* text = libmsi_record_get_string(record, 1);
            values.push_back(text != nullptr ? text : "");
            g_free(text);
            g_object_unref(record);
        }
    }
    g_clear_error(&error);
    if (query != nullptr) {
        libmsi_query_close(query, nullptr);
        g_object_unref(query);
    }
    return values;
}

inline std::string ReadStreamField(LibmsiRecord* record, unsigned field) {
    std::string bytes;
    GInputStream* in = libmsi_record_get_stream(record, field);
    if (in == nullptr) {
        return bytes;
    }
    char buffer[8192];
    gssize n = 0;
    while ((n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    g_object_unref(in);
    return bytes;
}

inline Snapshot TakeSnapshot(const std::string& msiPath, const std::string& scratchDir) {
    Snapshot snapshot;
    fs::remove_all(scratchDir);
    fs::create_directories(scratchDir + "/_Streams");
    GError* error = nullptr;
    LibmsiDatabase* db = libmsi_database_new(msiPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    if (db == nullptr) {
        ADD_FAILURE() << "cannot open " << msiPath;
        g_clear_error(&error);
        return snapshot;
    }
    std::vector<std::string> tables = FetchStrings(db, "SELECT `Name` FROM `_Tables`");
    tables.push_back("_SummaryInformation");
    tables.push_back("_ForceCodepage");
    const std::string idt = scratchDir + "/table.idt";
    for (const auto& name : tables) {
        FILE* out = fopen(idt.c_str(), "wb");
        bool exported = out != nullptr && libmsi_database_export(db, name.c_str(), fileno(out), &error);
        if (out != nullptr) {
            fclose(out);
        }
        EXPECT_TRUE(exported) << "export of " << name << (error ? std::string(": ") + error->message : "");
        g_clear_error(&error);
        snapshot[name] = ParseIdt(ReadFile(idt));
    }

    Table streams;
    streams.columns = {"Name", "Data"};
    LibmsiQuery* query = libmsi_query_new(db, "SELECT `Name`, `Data` FROM `_Streams`", &error);
    if (query != nullptr && libmsi_query_execute(query, nullptr, &error)) {
        while (LibmsiRecord* record = libmsi_query_fetch(query, nullptr)) {
            gchar* name = libmsi_record_get_string(record, 1);
            std::string streamName = name != nullptr ? name : "";
            g_free(name);
            if (streamName != "SummaryInformation" && streamName.find('\x05') == std::string::npos) {
                std::string content = ReadStreamField(record, 2);
                WriteFile(scratchDir + "/_Streams/" + streamName, content);
                streams.rows.push_back({streamName, Fingerprint(content)});
            }
            g_object_unref(record);
        }
    }
    EXPECT_EQ(error, nullptr) << "streams of " << msiPath;
    g_clear_error(&error);
    if (query != nullptr) {
        libmsi_query_close(query, nullptr);
        g_object_unref(query);
    }
    snapshot["_Streams"] = streams;
    g_object_unref(db);
    return snapshot;
}

inline const std::vector<std::string>* FindRow(const Table& table, const std::vector<std::string>& key) {
    for (const auto& row : table.rows) {
        if (row.size() >= key.size() && std::equal(key.begin(), key.end(), row.begin())) {
            return &row;
        }
    }
    return nullptr;
}

// What one edit may change. A row is named by its leading key cells; cells are
// matched as whole regular expressions.
struct Expectation {
    enum Kind { ChangeCells, AddRow, RemoveRow } kind;
    std::string table;
    std::vector<std::string> key;                   // ChangeCells, RemoveRow (whole row)
    std::map<std::string, std::string> cells;       // ChangeCells: column -> pattern
    std::vector<std::string> row;                   // AddRow: one pattern per cell
};

inline Expectation Cells(std::string table, std::vector<std::string> key, std::map<std::string, std::string> cells) {
    return {Expectation::ChangeCells, std::move(table), std::move(key), std::move(cells), {}};
}
inline Expectation Added(std::string table, std::vector<std::string> rowPatterns) {
    return {Expectation::AddRow, std::move(table), {}, {}, std::move(rowPatterns)};
}
inline Expectation Removed(std::string table, std::vector<std::string> row) {
    return {Expectation::RemoveRow, std::move(table), std::move(row), {}, {}};
}

inline bool RowMatches(const std::vector<std::string>& row, const std::vector<std::string>& patterns) {
    if (row.size() != patterns.size()) {
        return false;
    }
    for (size_t i = 0; i < row.size(); ++i) {
        if (!std::regex_match(row[i], std::regex(patterns[i]))) {
            return false;
        }
    }
    return true;
}

inline std::string RowText(const std::vector<std::string>& row) {
    std::string text;
    for (size_t i = 0; i < row.size(); ++i) {
        text += (i ? " | " : "") + row[i];
    }
    return text;
}

// Escapes a literal for use inside a pattern.
inline std::string Literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Checks that `after` differs from `before` in exactly the expected ways.
inline void ExpectOnlyChanges(const Snapshot& before, const Snapshot& after,
                              const std::vector<Expectation>& expectations) {
    std::map<std::string, std::multiset<std::vector<std::string>>> removed, added;
    for (const auto& [name, table] : before) {
        auto it = after.find(name);
        ASSERT_NE(it, after.end()) << "table " << name << " disappeared";
        std::multiset<std::vector<std::string>> b(table.rows.begin(), table.rows.end());
        std::multiset<std::vector<std::string>> a(it->second.rows.begin(), it->second.rows.end());
        for (const auto& row : b) {
            if (a.count(row) < b.count(row) && removed[name].count(row) < b.count(row) - a.count(row)) {
                removed[name].insert(row);
            }
        }
        for (const auto& row : a) {
            if (b.count(row) < a.count(row) && added[name].count(row) < a.count(row) - b.count(row)) {
                added[name].insert(row);
            }
        }
    }
    for (const auto& [name, table] : after) {
        EXPECT_TRUE(before.count(name)) << "new table " << name;
    }

    for (const auto& e : expectations) {
        auto& gone = removed[e.table];
        auto& fresh = added[e.table];
        if (e.kind == Expectation::RemoveRow) {
            auto it = gone.find(e.key);
            EXPECT_NE(it, gone.end()) << e.table << ": expected removal of " << RowText(e.key);
            if (it != gone.end()) {
                gone.erase(it);
            }
        } else if (e.kind == Expectation::AddRow) {
            auto it = std::find_if(fresh.begin(), fresh.end(),
                                   [&](const std::vector<std::string>& r) { return RowMatches(r, e.row); });
            EXPECT_NE(it, fresh.end()) << e.table << ": expected a new row like " << RowText(e.row);
            if (it != fresh.end()) {
                fresh.erase(it);
            }
        } else {
            const Table& bt = before.at(e.table);
            const std::vector<std::string>* old = FindRow(bt, e.key);
            ASSERT_NE(old, nullptr) << e.table << ": no row " << RowText(e.key) << " before the edit";
            std::vector<std::string> patterns;
            for (const auto& cell : *old) {
                patterns.push_back(Literal(cell));
            }
            for (const auto& [column, pattern] : e.cells) {
                patterns[bt.Column(column)] = pattern;
            }
            auto oldIt = gone.find(*old);
            EXPECT_NE(oldIt, gone.end()) << e.table << ": row " << RowText(*old) << " did not change";
            if (oldIt != gone.end()) {
                gone.erase(oldIt);
            }
            auto newIt = std::find_if(fresh.begin(), fresh.end(),
                                      [&](const std::vector<std::string>& r) { return RowMatches(r, patterns); });
            EXPECT_NE(newIt, fresh.end()) << e.table << ": no row like " << RowText(patterns);
            if (newIt != fresh.end()) {
                fresh.erase(newIt);
            }
        }
    }
    for (const auto& [name, rows] : removed) {
        for (const auto& row : rows) {
            ADD_FAILURE() << name << ": unexpected change or removal of " << RowText(row);
        }
    }
    for (const auto& [name, rows] : added) {
        for (const auto& row : rows) {
            ADD_FAILURE() << name << ": unexpected row " << RowText(row);
        }
    }
}

// Reads one string through libmsi itself, apart from the code under test.
inline std::string QueryString(const std::string& msiPath, const std::string& sql) {
    GError* error = nullptr;
    LibmsiDatabase* db = libmsi_database_new(msiPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    if (db == nullptr) {
        ADD_FAILURE() << "cannot open " << msiPath;
        g_clear_error(&error);
        return {};
    }
    std::string value;
    LibmsiQuery* query = libmsi_query_new(db, sql.c_str(), &error);
    if (query != nullptr && libmsi_query_execute(query, nullptr, &error)) {
        LibmsiRecord* record = libmsi_query_fetch(query, &error);
        if (record != nullptr) {
            gchar* text = libmsi_record_get_string(record, 1);
            value = text != nullptr ? text : "";
            g_free(text);
            g_object_unref(record);
        } else {
            ADD_FAILURE() << "no row for " << sql;
        }
    } else {
        ADD_FAILURE() << "query failed: " << sql;
    }
    g_clear_error(&error);
    if (query != nullptr) {
        libmsi_query_close(query, nullptr);
        g_object_unref(query);
    }
    g_object_unref(db);
    return value;
}

// A scratch folder of its own for each test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path = (fs::temp_directory_path() / ("glarvex-msi-" + std::to_string(getpid()) + "-" + name)).string();
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchDir() { fs::remove_all(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

} // namespace msitest
