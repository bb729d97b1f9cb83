#pragma once

// The libmsi side of the installer database layer (macOS build): owners of
// libmsi's objects, parameter records, prepared statements and the error
// conversion. The database class itself is MSIDatabase.h.

#include <libmsi.h>

#include <functional>
#include <memory>
#include <string>

namespace pndw_msiManipulation {

// The library's open database as the portable layer hands it around.
using NativeDatabase = LibmsiDatabase*;

// When *error is set: clears it and throws std::runtime_error with
// "error: " + its message. Otherwise returns false.
bool ProcessLastError(GError** error);

// The open database, shared between an MSIDatabase and its copies; the last
// owner releases the library object.
class DatabaseHandle {
public:
    DatabaseHandle(LibmsiDatabase* database, std::string path);
    LibmsiDatabase* get() const { return database.get(); }
    // The file the database was opened from and is saved to.
    const std::string& path() const { return path_; }

private:
    std::shared_ptr<LibmsiDatabase> database;
    std::string path_;
};

// One parameter record. Field k fills the k-th "?" of a statement, from 1.
class MSIRecord {
public:
    explicit MSIRecord(unsigned fieldCount);

    void SetString(unsigned field, const std::string& value);
    // The field takes the content of the file at `path` as a stream.
    void SetStream(unsigned field, const std::string& path);

    LibmsiRecord* get() const { return record.get(); }

private:
    std::unique_ptr<LibmsiRecord, std::function<void(LibmsiRecord*)>> record;
};

// One prepared statement. A view lives for one statement; destroying it closes
// the query (a close failure is written to standard output, since a destructor
// cannot throw) and releases it.
class MSIView {
public:
    MSIView(LibmsiDatabase* database, const std::string& statement);

    void Execute();
    void Execute(const MSIRecord& record);

private:
    std::unique_ptr<LibmsiQuery, std::function<void(LibmsiQuery*)>> query;
};

} // namespace pndw_msiManipulation
