// winprobe: functions of the Windows build of the plug-in (the macOS package
// zip, the installer database errors) called one at a time from the command
// line, for the wine tests. One command per run; each prints what the
// function answered, one item a line:
//   texts                                  code<TAB>text for codes -1 to 6
//   failure <stage> <code> <system error>  the text the user sees
//   copy <template> <zip>                  failed, code, system error
//   add-folder <zip> <entry>               failed, code
//   add-file <zip> <source> <entry>        failed, code (or "thrown: " + text)
//   create <template> <folder\> <name> <audio> <video> <audio 0|1> <video 0|1>
//                                          failed, code, system error, stage
//   msi-error <code>                       the text ProcessLastError throws
//   msi-sql <msi> <statement>              "done", or the text the statement throws
//   suminfo <msi>                          id<TAB>value of each summary property
//                                          Windows Installer's Unicode call gives
//                                          (strings as UTF-8), ids 1 to 19
//   check-stream <msi> <table> <name> <file>
//                                          "done", or the text the read-back of
//                                          a saved installer throws when the row's
//                                          stream is not the file's content
// Paths are Windows paths in ASCII (the arguments arrive in the ANSI code
// page); exit status 0, or 2 for wrong arguments.
#include "MSIDatabase.h"
#include "MacOSZip.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

void Print(const std::string& line) { std::printf("%s\n", line.c_str()); }

void PrintError(bool failed, const pndw::ZipError& error) {
    Print(failed ? "failed" : "done");
    Print("code " + std::to_string(error.code));
    Print("system " + std::to_string(error.systemError));
    Print("stage " + std::to_string(error.stage));
}

int Texts(const Args& args) {
    if (!args.empty()) return 2;
    for (int code = -1; code <= 6; ++code) Print(std::to_string(code) + "\t" + pndw::ZipErrorToString(code));
    return 0;
}

int Failure(const Args& args) {
    if (args.size() != 3) return 2;
    pndw::ZipError error;
    error.stage = std::stoi(args[0]);
    error.code = std::stoi(args[1]);
    error.systemError = std::stoi(args[2]);
    Print(pndw::MacOSZipFailureText(error));
    return 0;
}

int Copy(const Args& args) {
    if (args.size() != 2) return 2;
    pndw::ZipError error;
    PrintError(pndw::CopyTemplateZip(args[0], args[1], error), error);
    return 0;
}

int AddFolder(const Args& args) {
    if (args.size() != 2) return 2;
    pndw::ZipError error;
    PrintError(pndw::AddFolderToZip(args[0], args[1], error), error);
    return 0;
}

int AddFile(const Args& args) {
    if (args.size() != 3) return 2;
    pndw::ZipError error;
    try {
        PrintError(pndw::AddFileToZip(args[0], args[1], args[2], error), error);
    } catch (const std::runtime_error& thrown) {
        Print(std::string("thrown: ") + thrown.what());
    }
    return 0;
}

int Create(const Args& args) {
    if (args.size() != 7) return 2;
    pndw::ZipError error;
    try {
        PrintError(pndw::CreateMacOSZipFromTemplate(args[0], args[1], args[2], args[3], args[4], args[5] == "1",
                                                    args[6] == "1", error),
                   error);
    } catch (const std::runtime_error& thrown) {
        Print(std::string("thrown: ") + thrown.what());
    }
    return 0;
}

int MsiError(const Args& args) {
    if (args.size() != 1) return 2;
    try {
        pndw_msiManipulation::ProcessLastError(static_cast<UINT>(std::stoul(args[0], nullptr, 0)));
        Print("no error");
    } catch (const std::runtime_error& thrown) {
        Print(thrown.what());
    }
    return 0;
}

int MsiSql(const Args& args) {
    if (args.size() != 2) return 2;
    try {
        pndw_msiManipulation::MSIDatabase database(args[0]);
        database.RunMSISQL(args[1]);
        database.Commit();
        Print("done");
    } catch (const std::runtime_error& thrown) {
        Print(thrown.what());
    }
    return 0;
}

int SumInfo(const Args& args) {
    if (args.size() != 1) return 2;
    MSIHANDLE summary = 0;
    const std::wstring path(args[0].begin(), args[0].end());
    const UINT opened = MsiGetSummaryInformationW(0, path.c_str(), 0, &summary);
    if (opened != ERROR_SUCCESS) {
        Print("failed " + std::to_string(opened));
        return 0;
    }
    for (UINT id = 1; id <= 19; ++id) {
        UINT type = VT_EMPTY;
        INT number = 0;
        FILETIME time{};
        DWORD length = 0;
        wchar_t empty[1] = L"";
        UINT result = MsiSummaryInfoGetPropertyW(summary, id, &type, &number, &time, empty, &length);
        if (type == VT_LPSTR) {
            std::vector<wchar_t> text(length + 1, L'\0');
            DWORD size = length + 1;
            result = MsiSummaryInfoGetPropertyW(summary, id, &type, &number, &time, text.data(), &size);
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
            std::string utf8(bytes > 0 ? bytes - 1 : 0, '\0');
            if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, utf8.data(), bytes, nullptr, nullptr);
            Print(std::to_string(id) + "\t" + (result == ERROR_SUCCESS ? utf8 : "failed " + std::to_string(result)));
        } else if (type == VT_I2 || type == VT_I4) {
            // The code page is a 16-bit property: 65001 reads as a negative number.
            Print(std::to_string(id) + "\t" + std::to_string(type == VT_I2 ? number & 0xffff : number));
        }
    }
    MsiCloseHandle(summary);
    return 0;
}

int CheckStream(const Args& args) {
    if (args.size() != 4) return 2;
    try {
        pndw_msiManipulation::MSIDatabase::CheckSavedFile(
            args[0], std::nullopt, {{args[2], pndw_msiManipulation::MSIDatabase::StreamOfFile(args[1], args[3])}});
        Print("done");
    } catch (const std::runtime_error& thrown) {
        Print(thrown.what());
    }
    return 0;
}

struct Command {
    const char* name;
    int (*run)(const Args&);
};

const Command kCommands[] = {
    {"texts", Texts},       {"failure", Failure}, {"copy", Copy},         {"add-folder", AddFolder},
    {"add-file", AddFile},  {"create", Create},   {"msi-error", MsiError}, {"msi-sql", MsiSql},
    {"suminfo", SumInfo},   {"check-stream", CheckStream},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string name = argv[1];
    const Args args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (name == command.name) return command.run(args);
    }
    return 2;
}
