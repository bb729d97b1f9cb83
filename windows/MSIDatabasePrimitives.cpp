#include "MSIDatabase.h"

#include "Cabinet.h"
#include "Sha256.h"
#include "Utf8Path.h"
#include "WideText.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

// The msi.dll primitives of the installer database layer (Windows build).
// Differences from the libmsi layer: a stream replaces the content of a row
// the template already holds (a missing row is an error), the versioning also
// rewrites the Upgrade table, and every file put in refreshes its MsiFileHash
// row.

namespace pndw_msiManipulation {

using pndw::ToWide;

namespace {

// Summary information property ids (the Windows Installer's PID_CODEPAGE
// and PID_TEMPLATE).
constexpr UINT kCodePageProperty = 1;
constexpr UINT kTemplateProperty = 7;

// Whether the table holds any row.
bool HasRows(MSIHANDLE database, const std::string& table) {
    MSIView view(database, "SELECT * FROM " + table);
    view.Execute();
    MsiHandleDeleter row;
    const UINT result = MsiViewFetch(view.get(), row.put());
    if (result == ERROR_NO_MORE_ITEMS) {
        return false;
    }
    ProcessLastError(result);
    return true;
}

}  // namespace

const char* ErrorCodeName(UINT code) {
    switch (code) {
        case 5: return "ERROR_ACCESS_DENIED";
        case 6: return "ERROR_INVALID_HANDLE";
        case 87: return "ERROR_INVALID_PARAMETER";
        case 161: return "ERROR_BAD_PATHNAME";
        case 259: return "ERROR_NO_MORE_ITEMS";
        case 1608: return "ERROR_UNKNOWN_PROPERTY";
        case 1609: return "ERROR_INVALID_HANDLE_STATE";
        case 1615: return "ERROR_BAD_QUERY_SYNTAX";
        case 1620: return "ERROR_INSTALL_PACKAGE_INVALID";
        case 1627: return "ERROR_FUNCTION_FAILED";
        case 1629: return "ERROR_DATATYPE_MISMATCH";
        case 1630: return "ERROR_UNSUPPORTED_TYPE";
        case 0x80004005u: return "E_FAIL";
        default: return "Unrecognized error code";
    }
}

void ProcessLastError(UINT code) {
    if (code == 0) {
        return;
    }
    const std::string prefix = "error code: {" + std::to_string(static_cast<std::int32_t>(code)) + "," +
                               ErrorCodeName(code) + "}";
    const MsiHandleDeleter record(MsiGetLastErrorRecord());
    if (record.get() != 0) {
        wchar_t empty[1] = L"";
        DWORD length = 0;
        if (MsiFormatRecordW(0, record.get(), empty, &length) == ERROR_MORE_DATA) {
            std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
            DWORD size = length + 1;
            if (MsiFormatRecordW(0, record.get(), text.data(), &size) == ERROR_SUCCESS) {
                throw std::runtime_error(prefix + " message: " + pndw::FromWide(text.data()));
            }
        }
    }
    throw std::runtime_error(prefix + " couldn't get error message");
}

// ---------------------------------------------------------------------------
// Handles, records, views

MsiHandleDeleter::~MsiHandleDeleter() { reset(); }

void MsiHandleDeleter::reset() {
    if (handle_ != 0) {
        MsiCloseHandle(std::exchange(handle_, 0));
    }
}

MsiHandleDeleter::MsiHandleDeleter(MsiHandleDeleter&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

MSIRecord::MSIRecord(unsigned fieldCount) : record_(MsiCreateRecord(fieldCount)) {
    if (record_.get() == 0) {
        throw std::runtime_error("could not create record");
    }
}

void MSIRecord::SetString(unsigned field, const std::string& value) {
    ProcessLastError(MsiRecordSetStringW(record_.get(), field, ToWide(value).c_str()));
}

void MSIRecord::SetInteger(unsigned field, int value) {
    ProcessLastError(MsiRecordSetInteger(record_.get(), field, value));
}

void MSIRecord::SetStream(unsigned field, const std::string& path) {
    ProcessLastError(MsiRecordSetStreamW(record_.get(), field, ToWide(path).c_str()));
}

MSIView::MSIView(MSIHANDLE database, const std::string& statement) {
    ProcessLastError(MsiDatabaseOpenViewW(database, ToWide(statement).c_str(), view_.put()));
}

void MSIView::Execute() { ProcessLastError(MsiViewExecute(view_.get(), 0)); }

void MSIView::Execute(const MSIRecord& record) { ProcessLastError(MsiViewExecute(view_.get(), record.get())); }

MsiHandleDeleter MSIView::Fetch() {
    MsiHandleDeleter row;
    ProcessLastError(MsiViewFetch(view_.get(), row.put()));
    return row;
}

// Direct mode: every edit goes straight into the file; Commit makes it whole.
DatabaseHandle::DatabaseHandle(std::string path) : path_(std::move(path)) {
    ProcessLastError(MsiOpenDatabaseW(ToWide(path_).c_str(), MSIDBOPEN_DIRECT, database_.put()));
}

void DatabaseHandle::Reopen() {
    ProcessLastError(MsiDatabaseCommit(database_.get()));
    database_.reset();
    ProcessLastError(MsiOpenDatabaseW(ToWide(path_).c_str(), MSIDBOPEN_DIRECT, database_.put()));
}

// ---------------------------------------------------------------------------
// MSIDatabase primitives

MSIDatabase::MSIDatabase(const std::string& path) : handle(std::make_shared<DatabaseHandle>(path)) {}

void MSIDatabase::Commit() { ProcessLastError(MsiDatabaseCommit(get())); }

void MSIDatabase::Close() { handle.reset(); }

void MSIDatabase::CheckSavedFile(const std::string& path, const std::optional<std::string>& productName,
                                 const std::map<std::string, WrittenStream>& streams) {
    MsiHandleDeleter saved;
    ProcessLastError(MsiOpenDatabaseW(ToWide(path).c_str(), MSIDBOPEN_READONLY, saved.put()));
    if (productName) {
        MSIView view(saved.get(), "SELECT Value FROM Property WHERE Property=?");
        MSIRecord key(1);
        key.SetString(1, "ProductName");
        view.Execute(key);
        const MsiHandleDeleter row = view.Fetch();
        DWORD length = 0;
        wchar_t empty[1] = L"";
        std::wstring value;
        if (MsiRecordGetStringW(row.get(), 1, empty, &length) == ERROR_MORE_DATA) {
            std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
            DWORD size = length + 1;
            ProcessLastError(MsiRecordGetStringW(row.get(), 1, text.data(), &size));
            value = text.data();
        }
        const std::string readBack = pndw::FromWide(value);
        if (readBack != *productName) {
            throw std::runtime_error("Its product name reads back as \"" + readBack + "\" instead of \"" +
                                     *productName + "\"");
        }
    }
    for (const auto& [name, written] : streams) {
        MSIView view(saved.get(), "SELECT Data FROM " + written.table + " WHERE Name=?");
        MSIRecord key(1);
        key.SetString(1, name);
        view.Execute(key);
        MsiHandleDeleter row;
        const UINT fetched = MsiViewFetch(view.get(), row.put());
        if (fetched != ERROR_NO_MORE_ITEMS) {
            ProcessLastError(fetched);
        }
        WrittenStream read;
        if (fetched == ERROR_SUCCESS) {
            Sha256 digest;
            std::vector<char> buffer(1 << 16);
            for (;;) {
                DWORD got = static_cast<DWORD>(buffer.size());
                ProcessLastError(MsiRecordReadStream(row.get(), 1, buffer.data(), &got));
                if (got == 0) {
                    break;
                }
                digest.Update(buffer.data(), got);
                read.size += got;
            }
            read.sha256 = digest.HexDigest();
        }
        CompareReadBack(written, name, fetched == ERROR_SUCCESS, read);
    }
}

// The row must be the template's own: a template without it fails with "no
// more items". Its content is replaced by deleting the row and inserting it
// again with the file: an updated stream of an existing row is not written
// back by Wine's msi.dll (the file keeps the template's content while every
// call reports success), and inserting a stream under a name deleted in the
// same session makes it crash when the database is closed; so the database
// is committed and opened afresh between the two.
// A table's stream (Binary's bitmaps) is a stream of its own in the file,
// named table + "." + key. Wine's msi.dll leaves it there when the row is
// deleted; the inserted row then finds the name taken, keeps the new content
// in memory only and saves the old one. So that stream is deleted through
// _Streams as well. Windows Installer deletes it with the row, and the
// second DELETE then matches nothing.
void MSIDatabase::SetStreamFromFilePath(const std::string& table, const std::string& name,
                                        const std::string& filePath) {
    MSIRecord key(1);
    key.SetString(1, name);
    {
        MSIView view(get(), "SELECT * FROM " + table + " WHERE Name=?");
        view.Execute(key);
        view.Fetch();
    }
    RunMSISQL("DELETE FROM " + table + " WHERE Name=?", key);
    if (table != "_Streams") {
        MSIRecord stream(1);
        stream.SetString(1, table + "." + name);
        RunMSISQL("DELETE FROM _Streams WHERE Name=?", stream);
    }
    handle->Reopen();
    MSIRecord row(2);
    row.SetString(1, name);
    row.SetStream(2, filePath);
    RunMSISQL("INSERT INTO " + table + " (Name, Data) VALUES (?, ?)", row);
    RememberStream(table, name, filePath);
}

void MSIDatabase::SetBinaryFromFilePath(const std::string& name, const std::string& filePath) {
    SetStreamFromFilePath("Binary", name, filePath);
}

void MSIDatabase::ChangeCabFile(const std::string& filePath, const std::string& cabPath,
                                const std::string& streamName, const std::string& fileKey,
                                const std::string& fileName) {
    std::ifstream input(pndw_videoplayer::PathFromUtf8(filePath), std::ios::in | std::ios::binary);
    if (!input.is_open()) {
        throw std::runtime_error("couldn't open fileInput");
    }
    std::uint32_t size = 0;
    {
        const DummyCabDeleter deleteCabinet(cabPath);
        {
            std::ofstream cabinet(pndw_videoplayer::PathFromUtf8(cabPath), std::ios::out | std::ios::binary | std::ios::trunc);
            if (!cabinet.is_open()) {
                throw std::runtime_error("couldn't open dummyCabFile");
            }
            size = ConvertFileToCab(input, cabinet, fileKey);
        }
        replaceCabFile(streamName, cabPath);
        MSIRecord record(3);
        record.SetString(1, fileName);
        record.SetString(2, std::to_string(size));
        record.SetString(3, fileKey);
        RunMSISQL("UPDATE File SET FileName=?, FileSize=? WHERE File=?", record);
    }
    input.close();
    ChangeFileHash(filePath, fileKey);
}

void MSIDatabase::ChangeFileHash(const std::string& sourcePath, const std::string& fileKey) {
    MSIFILEHASHINFO hash{};
    hash.dwFileHashInfoSize = sizeof(MSIFILEHASHINFO);
    ProcessLastError(MsiGetFileHashW(ToWide(sourcePath).c_str(), 0, &hash));
    // The columns are signed 32-bit: each part goes in with its bits as they are.
    MSIRecord record(5);
    for (unsigned part = 0; part < 4; ++part) {
        record.SetInteger(part + 1, static_cast<int>(hash.dwData[part]));
    }
    record.SetString(5, fileKey);
    RunMSISQL("UPDATE MsiFileHash SET HashPart1=?, HashPart2=?, HashPart3=?, HashPart4=? WHERE File_=?", record);
}

unsigned MSIDatabase::TemplateLanguage() const {
    MsiHandleDeleter summary;
    ProcessLastError(MsiGetSummaryInformationW(get(), nullptr, 0, summary.put()));
    char text[64] = "";
    DWORD size = sizeof text;
    UINT type = VT_EMPTY;
    // The property is ASCII ("x64;1041"); a template without it names no language.
    if (MsiSummaryInfoGetPropertyA(summary.get(), kTemplateProperty, &type, nullptr, nullptr, text, &size) !=
            ERROR_SUCCESS ||
        type != VT_LPSTR) {
        return 0;
    }
    return LanguageOfTemplate(text);
}

std::optional<std::string> MSIDatabase::EncodeText(const std::string& text, unsigned codePage) {
    if (codePage == Utf8CodePage || text.empty()) {
        return text;
    }
    const std::wstring wide = ToWide(text);
    const int length = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int size =
        WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, bytes.data(), size, nullptr,
                            &usedDefault) != size ||
        usedDefault) {
        return std::nullopt;
    }
    return bytes;
}

// The strings go in through the ANSI call, as the bytes of the code page
// they are in: the Unicode call converts with the machine's ANSI code page
// under Wine, which turns every letter outside it into a question mark.
void MSIDatabase::WriteSummaryStrings(unsigned codePage,
                                      const std::map<SummaryInformationPropertyId, std::string>& strings) {
    MsiHandleDeleter summary;
    ProcessLastError(MsiGetSummaryInformationW(get(), nullptr, 10, summary.put()));
    ProcessLastError(MsiSummaryInfoSetPropertyW(summary.get(), kCodePageProperty, VT_I2, static_cast<INT>(codePage),
                                                nullptr, nullptr));
    for (const auto& [property, bytes] : strings) {
        ProcessLastError(MsiSummaryInfoSetPropertyA(summary.get(), static_cast<UINT>(property), VT_LPSTR, 0, nullptr,
                                                    bytes.c_str()));
    }
    ProcessLastError(MsiSummaryInfoPersist(summary.get()));
}

void MSIDatabase::SetVersioning(const std::string& upgradeCode, const std::string& version) {
    SetMSIProperty("ProductVersion", version);
    SetMSIProperty("UpgradeCode", upgradeCode);
    // The template's rules name its own upgrade code; the product's are
    // rewritten: any version up to this one is upgraded, a newer one is a
    // downgrade.
    // One DELETE empties the table on Windows; Wine's msi.dll leaves every
    // other row behind, so it is repeated until none is left.
    constexpr int kMostRounds = 32;
    for (int round = 0; round == 0 || (round < kMostRounds && HasRows(get(), "Upgrade")); ++round) {
        RunMSISQL("DELETE FROM Upgrade");
    }
    MSIRecord upgrade(2);
    upgrade.SetString(1, upgradeCode);
    upgrade.SetString(2, version);
    RunMSISQL("INSERT INTO Upgrade (UpgradeCode,VersionMax,Attributes,ActionProperty) "
              "VALUES (?,?,1,'WIX_UPGRADE_DETECTED')",
              upgrade);
    RunMSISQL("INSERT INTO Upgrade (UpgradeCode,VersionMin,Attributes,ActionProperty) "
              "VALUES (?,?,2,'WIX_DOWNGRADE_DETECTED')",
              upgrade);
}

} // namespace pndw_msiManipulation
