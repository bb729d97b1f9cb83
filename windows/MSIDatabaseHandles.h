#pragma once

// The msi.dll side of the installer database layer (Windows build): the
// handle owners, parameter records, prepared statements and the mapping of
// Windows Installer result codes to error texts. The database class itself is
// MSIDatabase.h (shared).

#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <wtypes.h>

#include <memory>
#include <string>

namespace pndw_msiManipulation {

// The open database as the portable layer hands it around.
using NativeDatabase = MSIHANDLE;

// Returns for 0; any other Windows Installer or system result throws
// std::runtime_error "error code: {<code>,<name>} message: <text>" (or
// "... couldn't get error message" when the installer has no error record).
// The code prints as a signed 32-bit number.
void ProcessLastError(UINT code);

// The name of a result code ("ERROR_NO_MORE_ITEMS", ..., "Unrecognized error code").
const char* ErrorCodeName(UINT code);

// Owns one view, record or summary-information handle and closes it when the
// operation that made it ends, also by an exception, so no handle leaks.
class MsiHandleDeleter {
public:
    MsiHandleDeleter() = default;
    explicit MsiHandleDeleter(MSIHANDLE handle) : handle_(handle) {}
    ~MsiHandleDeleter();
    MsiHandleDeleter(const MsiHandleDeleter&) = delete;
    MsiHandleDeleter& operator=(const MsiHandleDeleter&) = delete;
    MsiHandleDeleter(MsiHandleDeleter&& other) noexcept;
    MsiHandleDeleter& operator=(MsiHandleDeleter&&) = delete;

    MSIHANDLE get() const { return handle_; }
    // The slot an out-parameter call fills (empty before it).
    MSIHANDLE* put() { return &handle_; }
    // Closes the handle now.
    void reset();

private:
    MSIHANDLE handle_ = 0;
};

// The open database, shared between an MSIDatabase and its copies; the last
// owner closes the database handle.
class DatabaseHandle {
public:
    // Opens the database at `path` in direct mode.
    explicit DatabaseHandle(std::string path);
    MSIHANDLE get() const { return database_.get(); }

    // Commits, closes and opens the database again (same path, same mode), so
    // that the library starts from the file as it now is.
    void Reopen();

private:
    std::string path_;
    MsiHandleDeleter database_;
};

// One parameter record. Field k fills the k-th "?" of a statement, from 1.
class MSIRecord {
public:
    explicit MSIRecord(unsigned fieldCount);

    void SetString(unsigned field, const std::string& value);
    void SetInteger(unsigned field, int value);
    // The field takes the content of the file at `path` as a stream.
    void SetStream(unsigned field, const std::string& path);

    MSIHANDLE get() const { return record_.get(); }

private:
    MsiHandleDeleter record_;
};

// One prepared statement; closed when it goes.
class MSIView {
public:
    MSIView(MSIHANDLE database, const std::string& statement);

    void Execute();
    void Execute(const MSIRecord& record);
    // The next row of an executed SELECT; throws the no-more-items error
    // (259) when there is none.
    MsiHandleDeleter Fetch();

    MSIHANDLE get() const { return view_.get(); }

private:
    MsiHandleDeleter view_;
};

} // namespace pndw_msiManipulation
