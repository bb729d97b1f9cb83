/*
 * Finds the built template databases, runs command-line tools through the shell, and reads a whole
 * installer database through libmsi into tables of text cells. TakeSnapshot opens a database
 * read-only and calls QueryTable once for each entry of _Tables. It then adds the streams and the
 * summary properties as two pseudo-tables and writes each stream's bytes into a scratch folder. A
 * test takes one snapshot before an edit and one after, and passes both to ExpectOnlyChanges with
 * Expectation values built by Cells, Added and Removed; row differences that no expectation
 * consumes are reported as failures. ScratchDir gives each test a folder of its own and removes it
 * when the object goes out of scope.
 */
#pragma once

// Helpers for the installer database tests: fresh copies of a built template,
// running msitools and reading their output back, and a whole-database
// snapshot (every table, every stream, the summary information) read through
// libmsi, so a test can say exactly which cells an edit may change.

#include <libmsi.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// GLARVEX_BINARY_DIR must be defined when this header is compiled.
inline const std::string TemplateDir = std::string(GLARVEX_BINARY_DIR) + "/templates";

inline std::string TemplatePath(const std::string& languageId) {
    // A language id such as en_US gives <TemplateDir>/en_US.msi. The id is not checked, so a
    // missing template only shows up when the file is opened.
    return TemplateDir + "/" + languageId + ".msi";
}

// The shell form of a path, safe whatever it holds.
inline std::string Quote(const std::string& text) {
    // Inside single quotes the shell expands nothing, so only the quote itself needs care. Each
    // embedded quote closes the quoting, adds an escaped quote and reopens, so it's becomes
    // 'it'\''s'.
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

// status stays -1 when the pipe cannot be opened. Otherwise it is pclose's raw wait status, so a
// tool exiting with 0 gives 0, but a nonzero exit code is not returned as is.
struct CommandResult {
    int status = -1;
    std::string output; // standard output only
};

inline CommandResult RunTool(const std::string& command) {
    CommandResult result;
    // Standard error is thrown away so that diagnostics never mix into output that tests parse.
    // The command goes through the shell, which is why paths pass through Quote.
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n = 0;
    // append takes an explicit length, so output may hold any bytes, zeros included. A read error
    // ends the loop the same way end of output does.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    result.status = pclose(pipe);
    return result;
}

// getline drops a trailing separator, so "a\nb\n" gives {a, b}. An empty middle piece is kept:
// "a\n\nb" gives {a, "", b}. Empty text gives no pieces. One trailing carriage return is removed
// from each piece so Windows line ends compare equal.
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

// Unlike Split, this keeps empty fields at both ends: "a\t" gives {a, ""} and an empty line gives
// {""}. Field positions therefore line up with columns.
inline std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        // With no tab left, substr up to npos takes the rest of the line.
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }
    return fields;
}

// A missing or unreadable file yields an empty string, not an error.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& content) {
    // Any existing content is truncated. A file that cannot be opened is not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Turns bytes into short comparable text: the 64-bit hash in hex, a colon, then the length in
// decimal, so any three bytes end in :3. Equal content always gives equal text.
inline std::string Fingerprint(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    std::ostringstream out;
    // std::dec switches back so the size is printed in decimal.
    out << std::hex << hash << ":" << std::dec << bytes.size();
    return out.str();
}

// One table in the installer text format: column names and rows of text cells.
struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    // Searches names linearly for an exact match; the first one wins. An unknown name records a
    // nonfatal failure and returns 0, so the caller goes on reading the first column instead of
    // indexing out of range.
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

// Every table by name, every cell as text (a number in decimal, no value as
// "", a stream as a fingerprint of its bytes); the streams also as the
// pseudo-table "_Streams" (Name, fingerprint), without the SummaryInformation
// stream, whose properties are the pseudo-table "_SummaryInformation"
// (PropertyId, Value). Read through libmsi in this process: a dump through the
// tools costs a process per table. Every stream of _Streams is also written to
// scratchDir/_Streams/<name> for tools to read.
using Snapshot = std::map<std::string, Table>;

// No stream and an empty stream both give empty bytes, so their fingerprints are equal. A negative
// read result ends the loop like end of stream.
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

// A null string becomes "". The library's copy is freed once it has been copied into std::string.
inline std::string StringField(LibmsiRecord* record, unsigned field) {
    gchar* text = libmsi_record_get_string(record, field);
    std::string value = text != nullptr ? text : "";
    g_free(text);
    return value;
}

// All rows of a SELECT, each cell as text by its column type.
inline Table QueryTable(LibmsiDatabase* db, const std::string& sql) {
    Table table;
    GError* error = nullptr;
    // On failure the error is cleared, the query is released if it was created, and an empty Table
    // is returned. That table has no rows, so callers that loop over rows do nothing.
    LibmsiQuery* query = libmsi_query_new(db, sql.c_str(), &error);
    if (query == nullptr || !libmsi_query_execute(query, nullptr, &error)) {
        ADD_FAILURE() << "query failed: " << sql;
        g_clear_error(&error);
        if (query != nullptr) {
            g_object_unref(query);
        }
        return table;
    }
    std::vector<std::string> types;
    // One loop fills both the column names and the type codes; record fields are numbered from 1.
    // If either read fails, that list stays empty. With no types, fetched rows have no cells,
    // because the cell loop runs over types.
    for (auto [info, target] : {std::pair{LIBMSI_COL_INFO_NAMES, &table.columns}, std::pair{LIBMSI_COL_INFO_TYPES, &types}}) {
        LibmsiRecord* record = libmsi_query_get_column_info(query, info, &error);
        if (record != nullptr) {
            for (unsigned i = 1; i <= libmsi_record_get_field_count(record); ++i) {
                target->push_back(StringField(record, i));
            }
            g_object_unref(record);
        }
        g_clear_error(&error);
    }
    while (LibmsiRecord* record = libmsi_query_fetch(query, nullptr)) {
        std::vector<std::string> row;
        for (unsigned i = 1; i <= types.size(); ++i) {
            // The first letter of the type code decides how the cell is read: v is a stream, i an
            // integer, and anything else (including an empty code) a string. Case is ignored
            // because upper case only marks a nullable column in the installer type codes.
            const char type = types[i - 1].empty() ? 's' : static_cast<char>(std::tolower(types[i - 1][0]));
            // The stream check comes before the null check, so a column holding no stream still
            // gets the fingerprint of empty bytes rather than "".
            if (type == 'v') {
                row.push_back(Fingerprint(ReadStreamField(record, i)));
            } else if (libmsi_record_is_null(record, i)) {
                row.push_back("");
            } else if (type == 'i') {
                // Integers are written in decimal, so attribute bits 0x8 | 0x100 read as 264.
                row.push_back(std::to_string(libmsi_record_get_int(record, i)));
            } else {
                row.push_back(StringField(record, i));
            }
        }
        table.rows.push_back(row);
        g_object_unref(record);
    }
    libmsi_query_close(query, nullptr);
    g_object_unref(query);
    return table;
}

// scratchDir is removed first, so a second snapshot into the same folder never keeps stream files
// left by the first. If the database cannot be opened, a failure is recorded and the map comes
// back empty.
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
    // Each name from _Tables is pasted between backquotes unchanged to make one SELECT *.
    for (const auto& row : QueryTable(db, "SELECT `Name` FROM `_Tables`").rows) {
        snapshot[row[0]] = QueryTable(db, "SELECT * FROM `" + row[0] + "`");
    }

    Table streams;
    streams.columns = {"Name", "Data"};
    LibmsiQuery* query = libmsi_query_new(db, "SELECT `Name`, `Data` FROM `_Streams`", &error);
    if (query != nullptr && libmsi_query_execute(query, nullptr, &error)) {
        while (LibmsiRecord* record = libmsi_query_fetch(query, nullptr)) {
            std::string name = StringField(record, 1);
            // The match is on a substring, so any stream whose name merely contains this text is
            // skipped too. Those properties are read below through the summary interface.
            if (name.find("SummaryInformation") == std::string::npos) {
                std::string content = ReadStreamField(record, 2);
                // The stream name is used directly as a file name under _Streams; tools read the
                // cabinets from there.
                WriteFile(scratchDir + "/_Streams/" + name, content);
                streams.rows.push_back({name, Fingerprint(content)});
            }
            g_object_unref(record);
        }
        libmsi_query_close(query, nullptr);
    }
    // A query that failed to be created or executed leaves error set. It fails here without
    // stopping the test, and an empty _Streams table is still stored.
    EXPECT_EQ(error, nullptr) << "streams of " << msiPath;
    g_clear_error(&error);
    if (query != nullptr) {
        g_object_unref(query);
    }
    snapshot["_Streams"] = streams;

    Table summary;
    summary.columns = {"PropertyId", "Value"};
    LibmsiSummaryInfo* info = libmsi_summary_info_new(db, 0, &error);
    if (info != nullptr) {
        GArray* properties = libmsi_summary_info_get_properties(info);
        for (guint i = 0; properties != nullptr && i < properties->len; ++i) {
            // Each array element is a property id. Its decimal text becomes the PropertyId cell,
            // so tests find rows by keys such as {"7"}.
            auto property = static_cast<LibmsiProperty>(g_array_index(properties, int, i));
            std::string value;
            switch (libmsi_summary_info_get_property_type(info, property, nullptr)) {
            case LIBMSI_PROPERTY_TYPE_STRING: {
                const gchar* text = libmsi_summary_info_get_string(info, property, nullptr);
                value = text != nullptr ? text : "";
                break;
            }
            case LIBMSI_PROPERTY_TYPE_INT:
                value = std::to_string(libmsi_summary_info_get_int(info, property, nullptr));
                break;
            case LIBMSI_PROPERTY_TYPE_FILETIME:
                value = std::to_string(libmsi_summary_info_get_filetime(info, property, nullptr));
                break;
            // Properties of any other type are still listed, with an empty Value.
            default:
                break;
            }
            summary.rows.push_back({std::to_string(static_cast<int>(property)), value});
        }
        if (properties != nullptr) {
            g_array_unref(properties);
        }
        g_object_unref(info);
    }
    EXPECT_EQ(error, nullptr) << "summary of " << msiPath;
    g_clear_error(&error);
    snapshot["_SummaryInformation"] = summary;

    g_object_unref(db);
    return snapshot;
}

// Returns the first row whose leading cells equal key. Rows shorter than key never match, and an
// empty key matches the first row. The pointer points into table and is only valid while that
// table is unchanged.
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
    // ChangeCells names an existing row by key and gives a pattern for each column that may
    // change. AddRow gives a pattern for every cell of the new row. RemoveRow gives the whole old
    // row exactly.
    enum Kind { ChangeCells, AddRow, RemoveRow } kind;
    std::string table;
    std::vector<std::string> key;                   // ChangeCells, RemoveRow (whole row)
    std::map<std::string, std::string> cells;       // ChangeCells: column -> pattern
    std::vector<std::string> row;                   // AddRow: one pattern per cell
};

// For example, Cells("Property", {"ProductName"}, {{"Value", Literal(name)}}) allows only the
// Value cell of that row to become name.
inline Expectation Cells(std::string table, std::vector<std::string> key, std::map<std::string, std::string> cells) {
    return {Expectation::ChangeCells, std::move(table), std::move(key), std::move(cells), {}};
}
inline Expectation Added(std::string table, std::vector<std::string> rowPatterns) {
    return {Expectation::AddRow, std::move(table), {}, {}, std::move(rowPatterns)};
}
inline Expectation Removed(std::string table, std::vector<std::string> row) {
    return {Expectation::RemoveRow, std::move(table), std::move(row), {}, {}};
}

// regex_match must cover the whole cell, so the pattern 1 does not accept 12, and rows of a
// different length never match. Patterns are compiled on every call, and an invalid pattern throws
// std::regex_error.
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
        // Cells are joined with " | " for failure messages.
        text += (i ? " | " : "") + row[i];
    }
    return text;
}

// Escapes a literal for use inside a pattern.
inline std::string Literal(const std::string& text) {
    // Puts a backslash before each regex special character, so 1.0 becomes 1\.0. In the
    // replacement, $& stands for the matched character.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Checks that `after` differs from `before` in exactly the expected ways.
inline void ExpectOnlyChanges(const Snapshot& before, const Snapshot& after,
                              const std::vector<Expectation>& expectations) {
    // Per table, these hold the copies of rows that appear fewer times after the edit and more
    // times after the edit.
    std::map<std::string, std::multiset<std::vector<std::string>>> removed, added;
    for (const auto& [name, table] : before) {
        auto it = after.find(name);
        // ASSERT_NE returns from this function, so a vanished table skips every later check.
        ASSERT_NE(it, after.end()) << "table " << name << " disappeared";
        std::multiset<std::vector<std::string>> b(table.rows.begin(), table.rows.end());
        std::multiset<std::vector<std::string>> a(it->second.rows.begin(), it->second.rows.end());
        for (const auto& row : b) {
            // The multiset visits each copy of a row. If a row appears three times before and once
            // after, the count condition lets exactly two copies into removed and stops the third.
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
    // A table that exists only after the edit is reported, but its rows are not compared.
    for (const auto& [name, table] : after) {
        EXPECT_TRUE(before.count(name)) << "new table " << name;
    }

    for (const auto& e : expectations) {
        // operator[] creates empty sets for tables with no changes, which report nothing at the
        // end.
        auto& gone = removed[e.table];
        auto& fresh = added[e.table];
        // RemoveRow must equal one removed row cell for cell.
        if (e.kind == Expectation::RemoveRow) {
            auto it = gone.find(e.key);
            EXPECT_NE(it, gone.end()) << e.table << ": expected removal of " << RowText(e.key);
            if (it != gone.end()) {
                gone.erase(it);
            }
        } else if (e.kind == Expectation::AddRow) {
            // The first added row matching all patterns is consumed, so two identical expectations
            // need two added rows.
            auto it = std::find_if(fresh.begin(), fresh.end(),
                                   [&](const std::vector<std::string>& r) { return RowMatches(r, e.row); });
            EXPECT_NE(it, fresh.end()) << e.table << ": expected a new row like " << RowText(e.row);
            if (it != fresh.end()) {
                fresh.erase(it);
            }
        } else {
            // at throws if the table did not exist before the edit.
            const Table& bt = before.at(e.table);
            const std::vector<std::string>* old = FindRow(bt, e.key);
            ASSERT_NE(old, nullptr) << e.table << ": no row " << RowText(e.key) << " before the edit";
            std::vector<std::string> patterns;
            // Cells not named must keep their old text, so each old cell becomes a literal pattern
            // before the named columns are overwritten. Old row ProductVersion | 1.0 with Value
            // 2\..* expects ProductVersion | 2.x.
            for (const auto& cell : *old) {
                patterns.push_back(Literal(cell));
            }
            for (const auto& [column, pattern] : e.cells) {
                patterns[bt.Column(column)] = pattern;
            }
            // A changed row shows up as one removal plus one addition, and this expectation
            // consumes both.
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
    // Anything still left here was not accounted for by any expectation.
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
        // current_test_info is only set while a test runs, so a ScratchDir must be created inside
        // a test, for example as a fixture member.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterized names contain slashes, so Suite/Case becomes Suite_Case and the path stays
        // a single folder.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        // The process id keeps concurrent runs of the same test apart.
        path = (fs::temp_directory_path() / ("glarvex-msi-" + std::to_string(getpid()) + "-" + name)).string();
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // Removes the whole tree, including snapshot dumps and unpacked files written under it.
    ~ScratchDir() { fs::remove_all(path); }
    // Copying is deleted so that two objects never remove the same folder.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Only joins the name onto the path; nothing is created.
    std::string File(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

} // namespace msitest
