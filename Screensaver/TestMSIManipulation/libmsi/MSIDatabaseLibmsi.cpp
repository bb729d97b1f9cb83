#include "MSIDatabase.h"

#include "Cabinet.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

// The libmsi primitives of the installer database layer (macOS build).

namespace pndw_msiManipulation {

namespace {

void UnrefObject(gpointer object) {
    if (object != nullptr) {
        g_object_unref(object);
    }
}

} // namespace

bool ProcessLastError(GError** error) {
    if (error == nullptr || *error == nullptr) {
        return false;
    }
    std::string text = std::string("error: ") + ((*error)->message != nullptr ? (*error)->message : "");
    g_clear_error(error);
    throw std::runtime_error(text);
}

// ---------------------------------------------------------------------------
// DatabaseHandle

DatabaseHandle::DatabaseHandle(LibmsiDatabase* database) : database(database, UnrefObject) {}

// ---------------------------------------------------------------------------
// MSIRecord

MSIRecord::MSIRecord(unsigned fieldCount)
    : record(libmsi_record_new(fieldCount), [](LibmsiRecord* r) { UnrefObject(r); }) {
    if (!record) {
        throw std::runtime_error("could not create record");
    }
}

void MSIRecord::SetString(unsigned field, const std::string& value) {
    if (!libmsi_record_set_string(record.get(), field, value.c_str())) {
        throw std::runtime_error("error setting string in MSIRecord: field = " + std::to_string(field) +
                                 " inputString = " + value);
    }
}

void MSIRecord::SetStream(unsigned field, const std::string& path) {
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
          libmsi_query_close(q, &closeError);
          try {
              ProcessLastError(&closeError);
          } catch (const std::runtime_error& e) {
              std::cout << e.what() << std::endl;
          }
          UnrefObject(q);
      }) {
    GError* error = nullptr;
    LibmsiQuery* created = libmsi_query_new(database, statement.c_str(), &error);
    if (created == nullptr) {
        ProcessLastError(&error);
        throw std::runtime_error("could not create view");
    }
    query.reset(created);
    ProcessLastError(&error);
}

void MSIView::Execute() {
    GError* error = nullptr;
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
        ProcessLastError(&error);
        throw std::runtime_error("could not create database");
    }
    handle = std::make_shared<DatabaseHandle>(database);
    ProcessLastError(&error);
}

void MSIDatabase::Commit() {
    GError* error = nullptr;
    libmsi_database_commit(get(), &error);
    ProcessLastError(&error);
}

void MSIDatabase::Close() { handle.reset(); }

void MSIDatabase::SetStreamFromFilePath(const std::string& table, const std::string& name,
                                        const std::string& filePath) {
    MSIRecord record(2);
    record.SetString(1, name);
    record.SetStream(2, filePath);
    RunMSISQL("INSERT INTO " + table + " (Name, Data) VALUES (?, ?)", record);
}

void MSIDatabase::SetBinaryFromFilePath(const std::string& name, const std::string& filePath) {
    MSIRecord record(1);
    record.SetString(1, name);
    RunMSISQL("DELETE FROM Binary WHERE Name=?", record);
    SetStreamFromFilePath("Binary", name, filePath);
}

void MSIDatabase::ChangeCabFile(const std::string& filePath, const std::string& cabPath,
                                const std::string& streamName, const std::string& fileKey,
                                const std::string& fileName) {
    std::ifstream input(filePath, std::ios::in | std::ios::binary);
    if (!input.is_open()) {
        throw std::runtime_error("couldn't open fileInput");
    }
    DummyCabDeleter deleteCabinet(cabPath);
    std::uint32_t size = 0;
    {
        std::ofstream cabinet(cabPath, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!cabinet.is_open()) {
            throw std::runtime_error("couldn't open dummyCabFile");
        }
        size = ConvertFileToCab(input, cabinet, fileKey);
    }
    replaceCabFile(streamName, cabPath);
    ChangeFileInfo(fileKey, fileName, size);
}

void MSIDatabase::SetSummaryInfoProperty(SummaryInformationPropertyId property, const std::string& value) {
    GError* error = nullptr;
    std::unique_ptr<LibmsiSummaryInfo, void (*)(LibmsiSummaryInfo*)> summary(
        libmsi_summary_info_new(get(), 10, &error), [](LibmsiSummaryInfo* s) { UnrefObject(s); });
    ProcessLastError(&error);
    if (!summary) {
        throw std::runtime_error("could not open summary information");
    }
    libmsi_summary_info_set_string(summary.get(), static_cast<LibmsiProperty>(property), value.c_str(), &error);
    ProcessLastError(&error);
    libmsi_summary_info_persist(summary.get(), &error);
    ProcessLastError(&error);
}

void MSIDatabase::ChangeFileHash(const std::string& /*sourcePath*/, const std::string& /*fileKey*/) {}

void MSIDatabase::SetVersioning(const std::string& upgradeCode, const std::string& version) {
    SetMSIProperty("ProductVersion", version);
    SetMSIProperty("UpgradeCode", upgradeCode);
}

} // namespace pndw_msiManipulation
