/*
 * Opening a database wraps libmsi's object in a DatabaseHandle shared by copies, then makes the
 * library's files close-on-exec, which Commit repeats. Writes go through MSIRecord parameter
 * records and RunMSISQL, and each inserted stream is remembered with RememberStream.
 * CheckSavedFile later reopens the saved file read-only and hands each stream's read-back size and
 * SHA-256 to CompareReadBack. Every GError goes to ProcessLastError, which turns it into
 * std::runtime_error. Summary information is opened through OpenSummary, both to read the
 * template's language and to write code page and strings.
 */
#include "MSIDatabase.h"

#include "Cabinet.h"
#include "Sha256.h"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

// The libmsi primitives of the installer database layer (macOS build).

namespace pndw_msiManipulation {

namespace {

// The null check lets every deleter here take an empty pointer.
void UnrefObject(gpointer object) {
    if (object != nullptr) {
        g_object_unref(object);
    }
}

// libgsf opens the database file, its own scratch file beside it
// (".gsf-save-XXXXXX") and libmsi's transaction file (path + ".tmp") without
// close-on-exec, and this libmsi never lets go of the input file of a
// database it opened (the table streams it caches keep it open for the life
// of the process). So that no program started meanwhile or later inherits
// them, each descriptor of these files is made close-on-exec as soon as the
// library has opened it.
void MarkLibraryFilesCloseOnExec(const std::string& databasePath) {
    namespace fs = std::filesystem;
    const fs::path database(databasePath);
    const fs::path folder = database.parent_path();
    std::error_code error;
    // Each entry of /proc/self/fd is one of this process's descriptors, a link to its file. Errors
    // end the loop quietly, so when the directory cannot be read nothing is marked.
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        std::string target = fs::read_symlink(it->path(), linkError).string();
        // A descriptor whose link cannot be read is passed over.
        if (linkError) {
            continue;
        }
        // The link of an unlinked file ends in " (deleted)". Stripping it lets a removed scratch
        // file still match, e.g. "/d/.gsf-save-ab12 (deleted)" becomes "/d/.gsf-save-ab12".
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
            target.resize(target.size() - deleted.size());
        }
        const fs::path file(target);
        // Three cases match: the database path itself, its ".tmp" transaction path, or a name
        // beginning ".gsf-save-" in the database's folder. rfind(…, 0) == 0 is a prefix test.
        const bool libraryFile = file == database || target == databasePath + ".tmp" ||
                                 (file.parent_path() == folder && file.filename().string().rfind(".gsf-save-", 0) == 0);
        if (!libraryFile) {
            continue;
        }
        // The entry's name is the descriptor number.
        const int fd = std::atoi(it->path().filename().c_str());
        const int flags = fcntl(fd, F_GETFD);
        // A descriptor that fails F_GETFD is skipped, and one already close-on-exec is left alone.
        // Other flags are kept.
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

} // namespace

bool ProcessLastError(GError** error) {
    if (error == nullptr || *error == nullptr) {
        return false;
    }
    // The text is built before g_clear_error frees the error. A null message gives just "error: ".
    std::string text = std::string("error: ") + ((*error)->message != nullptr ? (*error)->message : "");
    g_clear_error(error);
    // The function never returns true: it either returns false or throws, so callers use it as a
    // statement right after each library call.
    throw std::runtime_error(text);
}

// ---------------------------------------------------------------------------
// DatabaseHandle

DatabaseHandle::DatabaseHandle(LibmsiDatabase* database, std::string path)
    : database(database, UnrefObject), path_(std::move(path)) {}

// ---------------------------------------------------------------------------
// MSIRecord

MSIRecord::MSIRecord(unsigned fieldCount)
    : record(libmsi_record_new(fieldCount), [](LibmsiRecord* r) { UnrefObject(r); }) {
    // After this check get() is never null.
    if (!record) {
        throw std::runtime_error("could not create record");
    }
}

void MSIRecord::SetString(unsigned field, const std::string& value) {
    // On failure the message carries both the field number and the value.
    if (!libmsi_record_set_string(record.get(), field, value.c_str())) {
        throw std::runtime_error("error setting string in MSIRecord: field = " + std::to_string(field) +
                                 " inputString = " + value);
    }
}

void MSIRecord::SetStream(unsigned field, const std::string& path) {
    // The file's content is loaded at this call, so a missing or unreadable file fails here,
    // naming the path.
    if (!libmsi_record_load_stream(record.get(), field, path.c_str())) {
        throw std::runtime_error("error setting stream in MSIRecord: field = " + std::to_string(field) +
                                 " binary = " + path);
    }
}

// ---------------------------------------------------------------------------
// MSIView

// The deleter closes, then releases. A close failure cannot leave a
// destructor, so its text goes to standard output.
MSIView::MSIView(LibmsiDatabase* database, const std::string& statement)
    : query(nullptr, [](LibmsiQuery* q) {
          GError* closeError = nullptr;
          // std::unique_ptr calls this deleter only for a non-null query, so a view whose creation
          // failed is not closed.
          libmsi_query_close(q, &closeError);
          try {
              ProcessLastError(&closeError);
          } catch (const std::runtime_error& e) {
              std::cout << e.what() << std::endl;
          }
          // Release comes after close, whether or not the close succeeded.
          UnrefObject(q);
      }) {
    GError* error = nullptr;
    LibmsiQuery* created = libmsi_query_new(database, statement.c_str(), &error);
    if (created == nullptr) {
        // With a library message this throws it; otherwise the generic text below is used.
        ProcessLastError(&error);
        throw std::runtime_error("could not create view");
    }
    // The query is owned before the last error check, so if that check throws, the member's
    // destructor still closes and releases it.
    query.reset(created);
    ProcessLastError(&error);
}

void MSIView::Execute() {
    GError* error = nullptr;
    // Without a record, for statements that have no "?".
    libmsi_query_execute(query.get(), nullptr, &error);
    ProcessLastError(&error);
}

void MSIView::Execute(const MSIRecord& record) {
    GError* error = nullptr;
    libmsi_query_execute(query.get(), record.get(), &error);
    ProcessLastError(&error);
}

// ---------------------------------------------------------------------------
// MSIDatabase primitives

MSIDatabase::MSIDatabase(const std::string& path) {
    GError* error = nullptr;
    // No flags: read and write, saved back to the same path on commit.
    LibmsiDatabase* database = libmsi_database_new(path.c_str(), 0, path.c_str(), &error);
    if (database == nullptr) {
        // Same pattern as MSIView: the library's message if there is one, else the generic one.
        ProcessLastError(&error);
        throw std::runtime_error("could not create database");
    }
    // The handle is made before the marking and the last error check, so a throw from either still
    // releases the database through the member.
    handle = std::make_shared<DatabaseHandle>(database, path);
    MarkLibraryFilesCloseOnExec(path);
    ProcessLastError(&error);
}

void MSIDatabase::Commit() {
    GError* error = nullptr;
    // Marking comes before the error check, so descriptors are marked even when the commit fails.
    libmsi_database_commit(get(), &error);
    // The commit reopens the saved file and starts a new transaction file.
    MarkLibraryFilesCloseOnExec(handle->path());
    ProcessLastError(&error);
}

// Only this object's share is dropped; the library object goes when the last copy's share does.
void MSIDatabase::Close() { handle.reset(); }

void MSIDatabase::SetStreamFromFilePath(const std::string& table, const std::string& name,
                                        const std::string& filePath) {
    MSIRecord record(2);
    record.SetString(1, name);
    record.SetStream(2, filePath);
    RunMSISQL("INSERT INTO " + table + " (Name, Data) VALUES (?, ?)", record);
    // Reached only when the insert did not throw, so only inserted streams are checked later.
    RememberStream(table, name, filePath);
}

namespace {

// One row of a read-only query with one parameter, or nullptr when there is none.
std::unique_ptr<LibmsiRecord, void (*)(LibmsiRecord*)> FetchOne(LibmsiDatabase* database, const std::string& sql,
                                                                const std::string& parameter) {
    // Only the first row is returned. It is null when nothing matches, since a failed fetch is
    // cleared rather than thrown.
    std::unique_ptr<LibmsiRecord, void (*)(LibmsiRecord*)> none(nullptr, [](LibmsiRecord* r) { UnrefObject(r); });
    MSIRecord record(1);
    record.SetString(1, parameter);
    GError* error = nullptr;
    std::unique_ptr<LibmsiQuery, void (*)(LibmsiQuery*)> query(libmsi_query_new(database, sql.c_str(), &error),
                                                              [](LibmsiQuery* q) { UnrefObject(q); });
    // A library message is thrown before the generic null check.
    ProcessLastError(&error);
    if (!query) {
        throw std::runtime_error("could not create view");
    }
    libmsi_query_execute(query.get(), record.get(), &error);
    ProcessLastError(&error);
    LibmsiRecord* row = libmsi_query_fetch(query.get(), &error);
    g_clear_error(&error);  // "no more rows" is not a failure here
    // The close error is ignored as well; the row is already held.
    libmsi_query_close(query.get(), &error);
    g_clear_error(&error);
    none.reset(row);
    return none;
}

// The size and SHA-256 of a stream read to its end.
WrittenStream ReadStream(GInputStream* stream) {
    WrittenStream read;
    Sha256 digest;
    // Reads go in 64 KiB pieces. E.g. a 150000-byte stream reads 65536, 65536, 18928 and then 0,
    // giving size 150000.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        GError* error = nullptr;
        const gssize got = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
        // A failed read sets the error and throws here, so the end test below only sees 0 at the
        // true end.
        ProcessLastError(&error);
        if (got <= 0) {
            read.sha256 = digest.HexDigest();
            return read;
        }
        digest.Update(buffer.data(), static_cast<std::size_t>(got));
        read.size += static_cast<std::uint64_t>(got);
    }
}

} // namespace

void MSIDatabase::CheckSavedFile(const std::string& path, const std::optional<std::string>& productName,
                                 const std::map<std::string, WrittenStream>& streams) {
    GError* error = nullptr;
    // Opened read-only with no output path, so the check cannot change the saved file.
    std::unique_ptr<LibmsiDatabase, void (*)(LibmsiDatabase*)> saved(
        libmsi_database_new(path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error),
        [](LibmsiDatabase* d) { UnrefObject(d); });
    // Marked before the error check, for the same reason as in Commit.
    MarkLibraryFilesCloseOnExec(path);
    ProcessLastError(&error);
    if (!saved) {
        throw std::runtime_error("could not open the saved database");
    }
    if (productName) {
        const auto name = FetchOne(saved.get(), "SELECT Value FROM Property WHERE Property=?", "ProductName");
        // A missing row or a null string reads back as "", which then fails against any non-empty
        // expected name.
        gchar* value = name ? libmsi_record_get_string(name.get(), 1) : nullptr;
        const std::string readBack = value != nullptr ? value : "";
        g_free(value);
        if (readBack != *productName) {
            throw std::runtime_error("Its product name reads back as \"" + readBack + "\" instead of \"" +
                                     *productName + "\"");
        }
    }
    for (const auto& [name, written] : streams) {
        const auto row = FetchOne(saved.get(), "SELECT Data FROM " + written.table + " WHERE Name=?", name);
        WrittenStream read;
        // With no row, or a row without a stream, read stays default-constructed. row != nullptr
        // tells CompareReadBack which case it was.
        if (row) {
            std::unique_ptr<GInputStream, void (*)(GInputStream*)> data(libmsi_record_get_stream(row.get(), 1),
                                                                        [](GInputStream* s) { UnrefObject(s); });
            if (data) {
                read = ReadStream(data.get());
            }
        }
        CompareReadBack(written, name, row != nullptr, read);
    }
}

void MSIDatabase::SetBinaryFromFilePath(const std::string& name, const std::string& filePath) {
    MSIRecord record(1);
    record.SetString(1, name);
    // Removing any row of this name first lets the insert below replace an existing binary; a name
    // not present deletes nothing.
    RunMSISQL("DELETE FROM Binary WHERE Name=?", record);
    SetStreamFromFilePath("Binary", name, filePath);
}

void MSIDatabase::ChangeCabFile(const std::string& filePath, const std::string& cabPath,
                                const std::string& streamName, const std::string& fileKey,
                                const std::string& fileName) {
    std::ifstream input(filePath, std::ios::in | std::ios::binary);
    // The source is opened first, so a missing file throws before any cabinet file is created.
    if (!input.is_open()) {
        throw std::runtime_error("couldn't open fileInput");
    }
    DummyCabDeleter deleteCabinet(cabPath);
    std::uint32_t size = 0;
    {
        // The inner scope closes the cabinet stream, flushing it before replaceCabFile reads it
        // from cabPath.
        std::ofstream cabinet(cabPath, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!cabinet.is_open()) {
            throw std::runtime_error("couldn't open dummyCabFile");
        }
        size = ConvertFileToCab(input, cabinet, fileKey);
    }
    replaceCabFile(streamName, cabPath);
    // The size returned by ConvertFileToCab is what the file row records.
    ChangeFileInfo(fileKey, fileName, size);
}

namespace {

std::unique_ptr<LibmsiSummaryInfo, void (*)(LibmsiSummaryInfo*)> OpenSummary(LibmsiDatabase* database,
                                                                              unsigned updates) {
    GError* error = nullptr;
    // TemplateLanguage passes 0 updates, as it only reads; WriteSummaryStrings passes 10.
    std::unique_ptr<LibmsiSummaryInfo, void (*)(LibmsiSummaryInfo*)> summary(
        libmsi_summary_info_new(database, updates, &error), [](LibmsiSummaryInfo* s) { UnrefObject(s); });
    ProcessLastError(&error);
    if (!summary) {
        throw std::runtime_error("could not open summary information");
    }
    return summary;
}

} // namespace

unsigned MSIDatabase::TemplateLanguage() const {
    const auto summary = OpenSummary(get(), 0);
    GError* error = nullptr;
    // A template without the property names no language (and libmsi gives
    // no string for a property of another type).
    if (libmsi_summary_info_get_property_type(summary.get(), LIBMSI_PROPERTY_TEMPLATE, &error) !=
        LIBMSI_PROPERTY_TYPE_STRING) {
        g_clear_error(&error);
        return 0;
    }
    const gchar* value = libmsi_summary_info_get_string(summary.get(), LIBMSI_PROPERTY_TEMPLATE, &error);
    g_clear_error(&error);
    // A null value gives 0, the same answer as a template with no string.
    return value != nullptr ? LanguageOfTemplate(value) : 0;
}

// libmsi keeps summary strings as the bytes it is given; the conversion is
// iconv's (through GLib), whose "CP" names are Windows' code pages.
std::optional<std::string> MSIDatabase::EncodeText(const std::string& text, unsigned codePage) {
    // UTF-8 text is returned unchanged.
    if (codePage == Utf8CodePage) {
        return text;
    }
    GError* error = nullptr;
    gsize written = 0;
    // The target is "CP" plus the number, e.g. 1252 gives "CP1252". An unknown code page or an
    // unmappable character makes g_convert fail, and the result is nullopt.
    gchar* bytes = g_convert(text.data(), static_cast<gssize>(text.size()), ("CP" + std::to_string(codePage)).c_str(),
                             "UTF-8", nullptr, &written, &error);
    if (bytes == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // Building from (bytes, written) keeps every converted byte, embedded zeros included; the GLib
    // buffer is then freed.
    std::string converted(bytes, written);
    g_free(bytes);
    return converted;
}

void MSIDatabase::WriteSummaryStrings(unsigned codePage,
                                      const std::map<SummaryInformationPropertyId, std::string>& strings) {
    const auto summary = OpenSummary(get(), 10);
    GError* error = nullptr;
    // The code page is set before any string. Any error throws before persist, so a partly set
    // summary is not persisted.
    libmsi_summary_info_set_int(summary.get(), LIBMSI_PROPERTY_CODEPAGE, static_cast<gint>(codePage), &error);
    ProcessLastError(&error);
    for (const auto& [property, bytes] : strings) {
        libmsi_summary_info_set_string(summary.get(), static_cast<LibmsiProperty>(property), bytes.c_str(), &error);
        ProcessLastError(&error);
    }
    libmsi_summary_info_persist(summary.get(), &error);
    ProcessLastError(&error);
}

void MSIDatabase::ChangeFileHash(const std::string& /*sourcePath*/, const std::string& /*fileKey*/) {}

void MSIDatabase::SetVersioning(const std::string& upgradeCode, const std::string& version) {
    // ProductVersion is set first; if that throws, UpgradeCode is left unchanged.
    SetMSIProperty("ProductVersion", version);
    SetMSIProperty("UpgradeCode", upgradeCode);
}

} // namespace pndw_msiManipulation
