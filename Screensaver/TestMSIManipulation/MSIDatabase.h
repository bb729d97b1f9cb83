#pragma once

// Thin layer between the installer builder and the platform's Windows
// Installer database library: an open installer database and the few edits
// an exported screen saver needs. The macOS build runs it over libmsi
// (msitools), the Windows build over msi.dll; MSIDatabaseHandles.h of each
// (libmsi/ here, windows/ for the Windows build) holds the library's handle
// owners, MSIRecord, MSIView and ProcessLastError. The edits composed of
// statements are shared (MSIDatabase.cpp); the primitives are each library's.
//
// Every library object is owned by a holder whose deleter releases it, and
// every library failure becomes a std::runtime_error through ProcessLastError.
// One export uses its databases on one thread; nothing here is thread-safe.
//
// Values that come from the user (product, author, directory and file names,
// GUIDs read back from an update file) never become part of an SQL text: they
// travel in parameter records bound to "?" markers, so a name such as
// "Bob's Saver" is stored as written and cannot change what a statement does.
// Table and column names are identifiers chosen by this code, never by users.

#include "MSIDatabaseHandles.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

namespace pndw_msiManipulation {

// The standard summary-information properties this layer writes.
enum class SummaryInformationPropertyId : int {
    Subject = 3,
    Author = 4,
    Comments = 6,
    RevisionNumber = 9, // holds the package code
};

// A stream put into the database, as the read-back of the saved file must
// find it: in which table (the row's Name is the map key), how many bytes,
// and the SHA-256 of its content.
struct WrittenStream {
    std::string table;
    std::uint64_t size = 0;
    std::string sha256;
};

// An open installer database. Copies share the one open database; the last
// copy to go releases it. Nothing is rolled back: what an operation changed
// before it failed stays in the open database.
class MSIDatabase {
public:
    // Opens the database at `path` for reading and writing; Commit saves it
    // back to the same path. The owner must Commit before the last copy goes:
    // libmsi removes the file of a database released without any commit, and
    // drops whatever changed since the last commit; msi.dll keeps the file and
    // drops the changes.
    explicit MSIDatabase(const std::string& path);

    void Commit();
    // Lets go of this object's hold on the open database (the database closes
    // when no copy holds it any more), so that its file can be deleted. No
    // operation may follow.
    void Close();

    // Runs one statement without parameters. Only for statements whose whole
    // text is fixed by the program.
    void RunMSISQL(const std::string& statement);
    // Runs one statement with its "?" markers bound to `record`.
    void RunMSISQL(const std::string& statement, const MSIRecord& record);

    // UPDATE <table> SET Value=<value> WHERE <keyColumn>=<key>
    void SetMSIValue(const std::string& table, const std::string& keyColumn, const std::string& key,
                     const std::string& value);
    void SetMSIProperty(const std::string& property, const std::string& value);

    // The directory's DefaultDir becomes a fresh short name, "|" and `name`.
    void SetDirectoryName(const std::string& directoryKey, const std::string& name);
    // Both engine files (screenSaverFile64, screenSaverFile32) are installed
    // under `fileName`, each with its own fresh short name.
    void ChangeScreensaverName(const std::string& fileName);
    // The File row's FileName becomes a fresh short name, "|" and `fileName`;
    // its FileSize becomes `size`.
    void ChangeFileInfo(const std::string& fileKey, const std::string& fileName, std::uint32_t size);
    void ChangeOutputFileSize(const std::string& fileKey, std::uint32_t size);
    // The file's MsiFileHash row takes the MD5 of the source file (Windows
    // build). The macOS build keeps the template's rows: nothing to do there.
    void ChangeFileHash(const std::string& sourcePath, const std::string& fileKey);

    void SetComponentGUID(const std::string& component, const std::string& guid);
    void SetComponentGUID(const std::tuple<std::string, std::string>& componentAndGuid);

    // The row `name` of the table (Name, Data) holds the file's content as
    // its stream afterwards: inserted over libmsi; over msi.dll the
    // template's existing row is replaced (a template without the row fails
    // there). Remembered for the read-back (WrittenStreams).
    void SetStreamFromFilePath(const std::string& table, const std::string& name, const std::string& filePath);
    void replaceCabFile(const std::string& streamName, const std::string& cabPath);
    // Replaces the Binary row `name` (over libmsi deleted first, then
    // inserted again).
    void SetBinaryFromFilePath(const std::string& name, const std::string& filePath);

    // Writes the one-file cabinet of `filePath` (named `fileKey` inside) to
    // `cabPath`, stores it as the stream `streamName`, points the File row
    // at it (and, over msi.dll, refreshes its hash) and deletes the cabinet
    // again, also when a step fails.
    void ChangeCabFile(const std::string& filePath, const std::string& cabPath, const std::string& streamName,
                       const std::string& fileKey, const std::string& fileName);

    // Summary information strings are ANSI text of one code page, named by
    // the summary's own code page property: Windows Installer turns them
    // into Unicode with it (Wine's msi.dll with the machine's ANSI code
    // page, which is the language's on a machine of that language). The code
    // page is that of the installer's language (the language its template
    // names in its Template property). A text that code page cannot hold is
    // never cut down to question marks: every string this layer wrote goes
    // in as UTF-8 instead, with the code page 65001, so the text stays whole
    // for every reader that honours the code page.
    void SetSummaryInfoProperty(SummaryInformationPropertyId property, const std::string& value);
    // The ANSI code page Windows gives a language (LCID): 932 for Japanese,
    // 1251 for Cyrillic, 1253 for Greek, ...; 1252 for the Western languages
    // and for any language it does not know.
    static unsigned CodePageOfLanguage(unsigned lcid);
    // The code page of summary strings that their language's cannot hold.
    static constexpr unsigned Utf8CodePage = 65001;
    // The first language of a Template summary property ("x64;1041" ->
    // 1041), 0 when it names none.
    static unsigned LanguageOfTemplate(const std::string& templateProperty);

    void SetProductName(const std::string& name);
    void SetManufactuererName(const std::string& name);
    void SetPackageCode(const std::string& code);
    // ProductVersion and UpgradeCode; over msi.dll the Upgrade table is
    // rewritten for the new upgrade code as well.
    void SetVersioning(const std::string& upgradeCode, const std::string& version);

    // The licence text from a file: a regular file of at most
    // MaxInputFileSize bytes; text that is not valid UTF-8 is read as
    // Windows-1252 (how .rtf files hold raw bytes) and stored as UTF-8, the
    // only text the database can store, and at most MaxStoredStringSize
    // bytes of it.
    void SetLicenseTextFromFilePath(const std::string& path);
    void SetLicenseText(const std::string& text);
    // Takes the licence dialog out of the welcome -> setup-type sequence.
    void DisableEULA();

    // Longest text (UTF-8 bytes) the database library saves in one string:
    // libmsi writes longer ones into a string table it cannot load again.
    static constexpr std::size_t MaxStoredStringSize = 131071;
    // Largest licence or bitmap file an installer takes in: anything larger
    // (or a device such as /dev/zero) is not a licence or a bitmap.
    static constexpr std::uint64_t MaxInputFileSize = 16u * 1024u * 1024u;
    // True for a regular file (links followed) of at most MaxInputFileSize bytes.
    static bool IsUsableInputFile(const std::string& path);
    // `bytes` unchanged when they are valid UTF-8, else read as Windows-1252
    // and converted to UTF-8.
    static std::string TextAsUtf8(const std::string& bytes);

    // "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}": a random version-4 GUID with
    // upper-case hex digits, Y one of 8, 9, A, B.
    static std::string CreateGUIDString();
    // Eight random lower-case letters and "|": put in front of a long name it
    // forms the installer's short|long file name pair.
    static std::string GenerateShortFileName();

    // The one-file cabinet writer (Cabinet.h), offered here as the builder
    // reaches it. Path form: "Can't open file: " + the path that fails.
    static std::uint32_t ConvertFileToCab(const std::string& sourcePath, const std::string& cabPath,
                                          const std::string& name);
    static std::uint32_t ConvertFileToCab(std::istream& input, std::ostream& output, const std::string& name);
    static std::uint64_t getFileLength(std::istream& input);
    static std::uint64_t getNumberOfCDATA(std::uint64_t size);
    static void WriteCabHeader(std::ostream& output, std::uint32_t size, std::uint16_t blockCount,
                               const std::string& name);

    // Streams put in since the database was opened (cabinets, bitmaps), by
    // row name: what a read-back of the saved file must find.
    const std::map<std::string, WrittenStream>& WrittenStreams() const { return *writtenStreams; }
    // What the read-back must find in `table` for the content of the file.
    static WrittenStream StreamOfFile(const std::string& table, const std::string& filePath);

    // Opens the saved file at `path` read-only and checks that it holds what
    // was written: the property ProductName (when given) and every stream,
    // byte for byte (its size and its SHA-256). A library can report a
    // commit as done although the disk took none of it, or kept a row's old
    // stream. Throws std::runtime_error naming the first difference.
    static void CheckSavedFile(const std::string& path, const std::optional<std::string>& productName,
                               const std::map<std::string, WrittenStream>& streams);

    NativeDatabase get() const { return handle->get(); }

private:
    // Throws the read-back's text when what was read of the row `name`
    // (found: the row exists) is not what was written.
    static void CompareReadBack(const WrittenStream& written, const std::string& name, bool found,
                                const WrittenStream& read);
    void RememberStream(const std::string& table, const std::string& name, const std::string& filePath);

    // The library's side of the summary information.
    // The LCID the Template summary property names, 0 when none.
    unsigned TemplateLanguage() const;
    // `text` (UTF-8) as bytes of the code page; nothing when the code page
    // cannot hold every character of it.
    static std::optional<std::string> EncodeText(const std::string& text, unsigned codePage);
    // Sets the code page property, then each string (already in that code
    // page), and saves the summary information.
    void WriteSummaryStrings(unsigned codePage, const std::map<SummaryInformationPropertyId, std::string>& strings);

    std::shared_ptr<DatabaseHandle> handle;
    std::shared_ptr<std::map<std::string, WrittenStream>> writtenStreams =
        std::make_shared<std::map<std::string, WrittenStream>>();
    // Every summary string this layer set, as UTF-8: all are written again
    // whenever the code page they share has to change.
    std::shared_ptr<std::map<SummaryInformationPropertyId, std::string>> summaryTexts =
        std::make_shared<std::map<SummaryInformationPropertyId, std::string>>();
};

} // namespace pndw_msiManipulation
