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
// Paths are Windows paths in ASCII (the arguments arrive in the ANSI code
// page); exit status 0, or 2 for wrong arguments.
#include "MSIDatabase.h"
#include "MacOSZip.h"

#include <cstdio>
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

struct Command {
    const char* name;
    int (*run)(const Args&);
};

const Command kCommands[] = {
    {"texts", Texts},       {"failure", Failure}, {"copy", Copy},         {"add-folder", AddFolder},
    {"add-file", AddFile},  {"create", Create},   {"msi-error", MsiError}, {"msi-sql", MsiSql},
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
