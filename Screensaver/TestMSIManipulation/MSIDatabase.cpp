/*
 * Carries the database edits that every library build shares, plus the text helpers and cabinet
 * forwarders they need. Each edit fills an MSIRecord with values in the order of the statement's
 * "?" markers and passes it to RunMSISQL, which runs it as a view on the handle from get(). File
 * and directory names gain a new random short name on every call. Summary strings are kept as
 * UTF-8 in the shared summaryTexts map, and the whole set is encoded and written again whenever
 * one of them changes. Streams are noted with their size and SHA-256 so that CheckSavedFile can
 * compare them later.
 */
#include "MSIDatabase.h"

#include "Cabinet.h"
#include "RandomNumberStreamer.h"
#include "Sha256.h"
#include "Utf8Path.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <random>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace pndw_msiManipulation {

// ---------------------------------------------------------------------------
// MSIDatabase

void MSIDatabase::RunMSISQL(const std::string& statement) {
    // The view exists only for this call, so the statement is prepared, run and released before
    // the function returns.
    MSIView view(get(), statement);
    view.Execute();
}

void MSIDatabase::RunMSISQL(const std::string& statement, const MSIRecord& record) {
    MSIView view(get(), statement);
    view.Execute(record);
}

void MSIDatabase::SetMSIValue(const std::string& table, const std::string& keyColumn, const std::string& key,
                              const std::string& value) {
    // Field 1 binds to the first marker (Value) and field 2 to the key in the WHERE clause;
    // swapping them would match a row named by the value.
    MSIRecord record(2);
    record.SetString(1, value);
    record.SetString(2, key);
    // Only the table and column identifiers are spliced into the text; the key and value stay in
    // the record.
    RunMSISQL("UPDATE " + table + " SET Value=? WHERE " + keyColumn + "=?", record);
}

void MSIDatabase::SetMSIProperty(const std::string& property, const std::string& value) {
    SetMSIValue("Property", "Property", property, value);
}

void MSIDatabase::SetDirectoryName(const std::string& directoryKey, const std::string& name) {
    MSIRecord record(2);
    // Each call draws its own short name, so "Saver" becomes something like "qhzmbtaw|Saver".
    record.SetString(1, GenerateShortFileName() + name);
    record.SetString(2, directoryKey);
    RunMSISQL("UPDATE Directory SET DefaultDir=? WHERE Directory=?", record);
}

void MSIDatabase::ChangeScreensaverName(const std::string& fileName) {
    // The short name is generated inside the loop, so the 64-bit and 32-bit rows each get a
    // different one.
    for (const char* fileKey : {"screenSaverFile64", "screenSaverFile32"}) {
        MSIRecord record(2);
        record.SetString(1, GenerateShortFileName() + fileName);
        record.SetString(2, fileKey);
        RunMSISQL("UPDATE File SET FileName=? WHERE File=?", record);
    }
}

// Sizes go in as decimal text, as the statement's quoted form had them; the
// library converts them for the integer column. The column is signed 32-bit.
void MSIDatabase::ChangeFileInfo(const std::string& fileKey, const std::string& fileName, std::uint32_t size) {
    // The fields follow the marker order: the name, then the size, then the File key.
    MSIRecord record(3);
    record.SetString(1, GenerateShortFileName() + fileName);
    record.SetString(2, std::to_string(size));
    record.SetString(3, fileKey);
    RunMSISQL("UPDATE File SET FileName=?, FileSize=? WHERE File=?", record);
}

void MSIDatabase::ChangeOutputFileSize(const std::string& fileKey, std::uint32_t size) {
    MSIRecord record(2);
    record.SetString(1, std::to_string(size));
    record.SetString(2, fileKey);
    RunMSISQL("UPDATE File SET FileSize=? WHERE File=?", record);
}

void MSIDatabase::SetComponentGUID(const std::string& component, const std::string& guid) {
    MSIRecord record(2);
    record.SetString(1, guid);
    record.SetString(2, component);
    RunMSISQL("UPDATE Component SET ComponentId=? WHERE Component=?", record);
}

void MSIDatabase::SetComponentGUID(const std::tuple<std::string, std::string>& componentAndGuid) {
    // The first tuple element is the component key and the second is its GUID.
    SetComponentGUID(std::get<0>(componentAndGuid), std::get<1>(componentAndGuid));
}

void MSIDatabase::replaceCabFile(const std::string& streamName, const std::string& cabPath) {
    // Cabinets go into _Streams, where their read-back name is the row name alone.
    SetStreamFromFilePath("_Streams", streamName, cabPath);
}

WrittenStream MSIDatabase::StreamOfFile(const std::string& table, const std::string& filePath) {
    // It is read in binary mode so that the hash and size cover the bytes exactly as they are on
    // disk.
    std::ifstream file(pndw_videoplayer::PathFromUtf8(filePath), std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error("Can't open file: " + filePath);
    }
    WrittenStream stream;
    stream.table = table;
    Sha256 digest;
    std::vector<char> buffer(1 << 16);
    // The last short read still counts through gcount. For a 70000-byte file, the first read gives
    // 65536, the second gives 4464 and sets eof, and the loop ends with size 70000.
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        digest.Update(buffer.data(), got);
        stream.size += got;
    }
    // Hitting eof and fail after the final partial read is the normal end; only badbit signals a
    // read error.
    if (file.bad()) {
        throw std::runtime_error("Can't read file: " + filePath);
    }
    stream.sha256 = digest.HexDigest();
    return stream;
}

void MSIDatabase::CompareReadBack(const WrittenStream& written, const std::string& name, bool found,
                                  const WrittenStream& read) {
    // A row Logo in table Binary is reported as "Binary.Logo", and a _Streams row by its name
    // alone.
    const std::string stream = written.table == "_Streams" ? name : written.table + "." + name;
    // A missing row is reported as 0 bytes. The size is compared before the hash so that the
    // message can give both sizes.
    if (!found || read.size != written.size) {
        throw std::runtime_error("Its stream " + stream + " reads back with " + std::to_string(found ? read.size : 0) +
                                 " bytes instead of " + std::to_string(written.size));
    }
    // Reached only when the sizes match but the content differs.
    if (read.sha256 != written.sha256) {
        throw std::runtime_error("Its stream " + stream + " reads back with other bytes than were put in (" +
                                 std::to_string(written.size) + " bytes)");
    }
}

void MSIDatabase::RememberStream(const std::string& table, const std::string& name, const std::string& filePath) {
    (*writtenStreams)[name] = StreamOfFile(table, filePath);
}

// ---------------------------------------------------------------------------
// Summary information

unsigned MSIDatabase::CodePageOfLanguage(unsigned lcid) {
    // The primary language is the low 10 bits of the LCID. For example, 0x0411 (1041) gives 0x11,
    // which gives 932.
    const unsigned primary = lcid & 0x3ff;
    switch (primary) {
        case 0x01: case 0x20: case 0x29: return 1256;  // Arabic, Urdu, Persian
        case 0x02: case 0x19: case 0x22: case 0x23: case 0x2f: case 0x3f: case 0x44: case 0x50:
            return 1251;  // Bulgarian, Russian, Ukrainian, Belarusian, Macedonian, Kazakh, Tatar, Mongolian
        case 0x04:  // Chinese: Traditional in Taiwan, Hong Kong and Macao, else Simplified
            // 0x0404 gives 950, while 0x0804 shares primary 0x04 but is not listed, so it gives
            // 936.
            return lcid == 0x0404 || lcid == 0x0c04 || lcid == 0x1404 ? 950 : 936;
        case 0x05: case 0x0e: case 0x15: case 0x18: case 0x1b: case 0x1c: case 0x24:
            return 1250;  // Czech, Hungarian, Polish, Romanian, Slovak, Albanian, Slovenian
        case 0x08: return 1253;  // Greek
        case 0x0d: return 1255;  // Hebrew
        case 0x11: return 932;   // Japanese
        case 0x12: return 949;   // Korean
        case 0x1a:  // Croatian, Serbian, Bosnian: Cyrillic or Latin script
            // Only these five sublanguage LCIDs of primary 0x1a give 1251; any other, such as
            // 0x041a, gives 1250.
            return lcid == 0x0c1a || lcid == 0x1c1a || lcid == 0x201a || lcid == 0x281a || lcid == 0x301a ? 1251
                                                                                                            : 1250;
        case 0x1e: return 874;   // Thai
        case 0x1f: return 1254;  // Turkish
        case 0x25: case 0x26: case 0x27: return 1257;  // Estonian, Latvian, Lithuanian
        case 0x2a: return 1258;  // Vietnamese
        // An LCID of 0 (no template language) also lands here and gives 1252.
        default: return 1252;
    }
}

unsigned MSIDatabase::LanguageOfTemplate(const std::string& templateProperty) {
    // Only the digits after the first semicolon count: "x64;1033,1041" gives 1033, and "Intel;"
    // gives 0 because no digit follows.
    const std::size_t semicolon = templateProperty.find(';');
    if (semicolon == std::string::npos) {
        return 0;
    }
    unsigned lcid = 0;
    std::size_t at = semicolon + 1;
    // The semicolon + 6 bound allows at most five digits, so lcid stays at or below 99999 and
    // cannot overflow.
    for (; at < templateProperty.size() && at < semicolon + 6 && std::isdigit(static_cast<unsigned char>(templateProperty[at]));
         ++at) {
        lcid = lcid * 10 + static_cast<unsigned>(templateProperty[at] - '0');
    }
    // "x64;99999" parses, but it exceeds 0xffff and so gives 0.
    return at > semicolon + 1 && lcid <= 0xffff ? lcid : 0;
}

void MSIDatabase::SetSummaryInfoProperty(SummaryInformationPropertyId property, const std::string& value) {
    (*summaryTexts)[property] = value;
    const unsigned lcid = TemplateLanguage();
    const unsigned languageCodePage = CodePageOfLanguage(lcid);
    std::map<SummaryInformationPropertyId, std::string> strings;
    // This is all or nothing: if one text does not fit the language's code page, every string goes
    // in as UTF-8. That way all of them match the one code page property.
    for (const auto& [id, text] : *summaryTexts) {
        std::optional<std::string> bytes = EncodeText(text, languageCodePage);
        if (!bytes) {
            // The UTF-8 originals are passed, not the bytes encoded so far.
            WriteSummaryStrings(Utf8CodePage, *summaryTexts);
            return;
        }
        strings[id] = std::move(*bytes);
    }
    WriteSummaryStrings(languageCodePage, strings);
}

void MSIDatabase::SetProductName(const std::string& name) {
    SetMSIProperty("ProductName", name);
    SetDirectoryName("INSTALLFOLDER", name);
    SetDirectoryName("CommonAppDataProductNameFolder", name);
    ChangeScreensaverName(name + ".sCr");
    // Each summary call encodes and writes the whole summary set again, so a product name can
    // switch every string to UTF-8.
    SetSummaryInfoProperty(SummaryInformationPropertyId::Subject, name);
    SetSummaryInfoProperty(SummaryInformationPropertyId::Comments,
                           "This installer database contains the logic and data required to install " + name);
}

void MSIDatabase::SetManufactuererName(const std::string& name) {
    SetMSIProperty("Manufacturer", name);
    SetDirectoryName("CompanyInstallFolder", name);
    SetSummaryInfoProperty(SummaryInformationPropertyId::Author, name);
}

void MSIDatabase::SetPackageCode(const std::string& code) {
    // The package code is stored as the summary's RevisionNumber string.
    SetSummaryInfoProperty(SummaryInformationPropertyId::RevisionNumber, code);
}

void MSIDatabase::SetLicenseTextFromFilePath(const std::string& path) {
    // The file is opened before the usability check, so a missing path yields the open message
    // rather than the size message.
    std::ifstream file(pndw_videoplayer::PathFromUtf8(path), std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error(std::string("Could not open License (.rtf) file \n\t") +
                                 "Try checking that the file exists and is not in use\n\t" +
                                 "If you typed in the filename manually, try using the browse button\n\t" +
                                 "File: " + path);
    }
    // A folder, a device or a huge file would be read without end or make
    // the library fail when it saves the text.
    if (!IsUsableInputFile(path)) {
        throw std::runtime_error(std::string("Could not use License (.rtf) file \n\t") +
                                 "It must be a file of at most 16 MiB\n\t" +
                                 "Try choosing the file again with the browse button\n\t" +
                                 "File: " + path);
    }
    // The whole file is read; the size check above bounds this read at 16 MiB.
    const std::string text =
        TextAsUtf8(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    // The limit applies after conversion, which can grow the text. Byte 0x80 becomes U+20AC, which
    // takes three bytes, so a 100000-byte Windows-1252 file can exceed 131071.
    if (text.size() > MaxStoredStringSize) {
        throw std::runtime_error(std::string("Could not use License (.rtf) file \n\t") +
                                 "Its text is longer than an installer can hold (" +
                                 std::to_string(MaxStoredStringSize) + " bytes)\n\t" +
                                 "Try a shorter licence, or one without pictures\n\t" +
                                 "File: " + path);
    }
    SetLicenseText(text);
}

bool MSIDatabase::IsUsableInputFile(const std::string& path) {
    std::error_code error;
    // The error_code overloads report failure instead of throwing. A missing path is not a regular
    // file, so it returns false.
    if (!std::filesystem::is_regular_file(pndw_videoplayer::PathFromUtf8(path), error)) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(pndw_videoplayer::PathFromUtf8(path), error);
    // The error is tested as well as the size, so a size that could not be read never passes.
    return !error && size <= MaxInputFileSize;
}

namespace {

// Length of the valid UTF-8 sequence starting at text[at], 0 when it is not
// one (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
    // Bytes are read as unsigned so that comparisons with 0x80 and above hold where char is
    // signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // The default range applies to any continuation byte. It is narrowed for E0 and F0 (overlong
    // forms), ED (surrogates D800 to DFFF) and F4 (past U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, and F5 or higher would start code points
    // past U+10FFFF, so both fall to the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is checked before any byte past the lead is read. "\xED\xA0\x80" fails here
    // because 0xA0 is above 0x9F.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool IsValidUtf8(const std::string& text) {
    // An empty text is valid, and a single bad sequence anywhere makes the whole text invalid.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// Only code points below U+10000 are encoded, at most three bytes each. Every Windows-1252 value
// fits: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Windows-1252 bytes 0x80 to 0x9F; the five the code page leaves undefined
// keep their C1 control code points, as Windows converts them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::string MSIDatabase::TextAsUtf8(const std::string& bytes) {
    // The choice covers the whole text: valid UTF-8 passes through unchanged, or else every byte
    // is reinterpreted, even where parts were already UTF-8.
    if (IsValidUtf8(bytes)) {
        return bytes;
    }
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0xA0 to 0xFF (and below 0x80) keep their value as a code point, because
        // Windows-1252 matches Unicode there; only 0x80 to 0x9F need the table.
        AppendUtf8(text, byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char32_t{byte});
    }
    return text;
}

void MSIDatabase::SetLicenseText(const std::string& text) {
    MSIRecord record(1);
    record.SetString(1, text);
    // The control is named in fixed text; only the licence text is bound.
    RunMSISQL("UPDATE Control SET Text=? WHERE Control='LicenseText'", record);
}

void MSIDatabase::DisableEULA() {
    // Welcome's Next now leads straight to SetupTypeDlg, and the next pair points SetupTypeDlg's
    // Back at WelcomeDlg, so neither direction passes the licence dialog.
    RunMSISQL("DELETE FROM ControlEvent WHERE Dialog_='WelcomeDlg' AND Argument='LicenseAgreementDlg'");
    RunMSISQL("INSERT INTO ControlEvent (Dialog_,Control_,Event,Argument,Condition,Ordering) VALUES "
              "('WelcomeDlg','Next','NewDialog','SetupTypeDlg','NOT Installed AND NOT PATCH',1)");
    RunMSISQL("DELETE FROM ControlEvent WHERE Dialog_='SetupTypeDlg' AND Argument='LicenseAgreementDlg'");
    RunMSISQL("INSERT INTO ControlEvent (Dialog_,Control_,Event,Argument,Condition,Ordering) VALUES "
              "('SetupTypeDlg','Back','NewDialog','WelcomeDlg',1,1)");
}

std::string MSIDatabase::CreateGUIDString() {
    // Every group comes from its own freshly seeded generator (one per write
    // of a RandomNumberStreamer); hex and upper case make each draw one digit.
    std::ostringstream guid;
    // Along with the literal 4 and the single variant digit, the counts give the 8-4-4-4-12
    // layout.
    guid << std::hex << std::uppercase << "{" << RandomNumberStreamer::Generate0FNumbers(8) << "-"
         << RandomNumberStreamer::Generate0FNumbers(4) << "-4" << RandomNumberStreamer::Generate0FNumbers(3) << "-"
         << RandomNumberStreamer::Generate8bNumbers(1) << RandomNumberStreamer::Generate0FNumbers(3) << "-"
         << RandomNumberStreamer::Generate0FNumbers(12) << "}";
    return guid.str();
}

std::string MSIDatabase::GenerateShortFileName() {
    // It is seeded anew on each call, so consecutive names are drawn independently, for example
    // "qhzmbtaw|".
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string name;
    for (int i = 0; i < 8; ++i) {
        name += static_cast<char>(letter(generator));
    }
    return name + "|";
}

std::uint32_t MSIDatabase::ConvertFileToCab(const std::string& sourcePath, const std::string& cabPath,
                                            const std::string& name) {
    // The name is qualified because an unqualified call inside the class would find this member
    // itself and recurse.
    return pndw_msiManipulation::ConvertFileToCab(sourcePath, cabPath, name);
}

std::uint32_t MSIDatabase::ConvertFileToCab(std::istream& input, std::ostream& output, const std::string& name) {
    return pndw_msiManipulation::ConvertFileToCab(input, output, name);
}

std::uint64_t MSIDatabase::getFileLength(std::istream& input) {
    return pndw_msiManipulation::getFileLength(input);
}

std::uint64_t MSIDatabase::getNumberOfCDATA(std::uint64_t size) {
    return pndw_msiManipulation::getNumberOfCDATA(size);
}

void MSIDatabase::WriteCabHeader(std::ostream& output, std::uint32_t size, std::uint16_t blockCount,
                                 const std::string& name) {
    pndw_msiManipulation::WriteCabHeader(output, size, blockCount, name);
}

} // namespace pndw_msiManipulation
