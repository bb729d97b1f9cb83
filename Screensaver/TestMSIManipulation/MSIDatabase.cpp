#include "MSIDatabase.h"

#include "Cabinet.h"
#include "RandomNumberStreamer.h"
#include "Utf8Path.h"

#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pndw_msiManipulation {

// ---------------------------------------------------------------------------
// MSIDatabase

void MSIDatabase::RunMSISQL(const std::string& statement) {
    MSIView view(get(), statement);
    view.Execute();
}

void MSIDatabase::RunMSISQL(const std::string& statement, const MSIRecord& record) {
    MSIView view(get(), statement);
    view.Execute(record);
}

void MSIDatabase::SetMSIValue(const std::string& table, const std::string& keyColumn, const std::string& key,
                              const std::string& value) {
    MSIRecord record(2);
    record.SetString(1, value);
    record.SetString(2, key);
    RunMSISQL("UPDATE " + table + " SET Value=? WHERE " + keyColumn + "=?", record);
}

void MSIDatabase::SetMSIProperty(const std::string& property, const std::string& value) {
    SetMSIValue("Property", "Property", property, value);
}

void MSIDatabase::SetDirectoryName(const std::string& directoryKey, const std::string& name) {
    MSIRecord record(2);
    record.SetString(1, GenerateShortFileName() + name);
    record.SetString(2, directoryKey);
    RunMSISQL("UPDATE Directory SET DefaultDir=? WHERE Directory=?", record);
}

void MSIDatabase::ChangeScreensaverName(const std::string& fileName) {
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
    SetComponentGUID(std::get<0>(componentAndGuid), std::get<1>(componentAndGuid));
}

void MSIDatabase::replaceCabFile(const std::string& streamName, const std::string& cabPath) {
    SetStreamFromFilePath("_Streams", streamName, cabPath);
}

void MSIDatabase::SetProductName(const std::string& name) {
    SetMSIProperty("ProductName", name);
    SetDirectoryName("INSTALLFOLDER", name);
    SetDirectoryName("CommonAppDataProductNameFolder", name);
    ChangeScreensaverName(name + ".sCr");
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
    SetSummaryInfoProperty(SummaryInformationPropertyId::RevisionNumber, code);
}

void MSIDatabase::SetLicenseTextFromFilePath(const std::string& path) {
    std::ifstream file(pndw_videoplayer::PathFromUtf8(path), std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error(std::string("Could not open License (.rtf) file \n\t") +
                                 "Try checking that the file exists and is not in use\n\t" +
                                 "If you typed in the filename manually, try using the browse button\n\t" +
                                 "File: " + path);
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SetLicenseText(text);
}

void MSIDatabase::SetLicenseText(const std::string& text) {
    MSIRecord record(1);
    record.SetString(1, text);
    RunMSISQL("UPDATE Control SET Text=? WHERE Control='LicenseText'", record);
}

void MSIDatabase::DisableEULA() {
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
    guid << std::hex << std::uppercase << "{" << RandomNumberStreamer::Generate0FNumbers(8) << "-"
         << RandomNumberStreamer::Generate0FNumbers(4) << "-4" << RandomNumberStreamer::Generate0FNumbers(3) << "-"
         << RandomNumberStreamer::Generate8bNumbers(1) << RandomNumberStreamer::Generate0FNumbers(3) << "-"
         << RandomNumberStreamer::Generate0FNumbers(12) << "}";
    return guid.str();
}

std::string MSIDatabase::GenerateShortFileName() {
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
