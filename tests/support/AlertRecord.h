#pragma once

// Reading the record file the alert stand-in writes when GLARVEX_UI_RECORD
// names one: a line per field ("dialog", "informative TEXT", "button TEXT",
// ...), each text with its control characters escaped. Header-only; shared by
// the tests that run whole exports.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testtools {

// A recorded text with its escapes (\n, \t, \r, \e, \\) undone.
inline std::string UnescapeRecorded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'e' ? '\033' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The informative texts of the alerts one export showed, in order.
inline std::vector<std::string> RecordedAlerts(const std::filesystem::path& record) {
    std::vector<std::string> alerts;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("informative ", 0) == 0) alerts.push_back(UnescapeRecorded(line.substr(12)));
    }
    return alerts;
}

} // namespace testtools
