// The engine as the build ships it: the two Windows builds in the bundle, what
// `file` and the MinGW objdump say of them, and their resources read back with
// 7-Zip and llvm-readobj: the configuration dialog (template 101, US English)
// control by control, and the manifest.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"

namespace fs = std::filesystem;
using testtools::Quote;
using testtools::ReadFile;
using testtools::Shell;
using testtools::Tool;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

namespace {

// All three paths are fixed when the tests are built.
const std::string kWin64 = GLARVEX_WIN64_DIR;
const std::string kWin32 = GLARVEX_WIN32_DIR;
const std::string kResources = GLARVEX_BUNDLE_RESOURCES;

// For each build: the file name of its copy in the bundle, the engine built for it, the objdump
// for its architecture, and a regex for what `file -b` prints.
struct Build {
    const char* resource;
    std::string exe;
    const char* objdump;
    const char* fileSays;
};

const std::vector<Build> kBuilds = {
    {"engine64.txt", kWin64 + "/Screensaver/Screensaver/engine.exe", "x86_64-w64-mingw32-objdump",
     "^PE32\\+ executable \\(GUI\\) x86-64"},
    {"engine32.txt", kWin32 + "/Screensaver/Screensaver/engine.exe", "i686-w64-mingw32-objdump",
     "^PE32 executable \\(GUI\\) Intel 80386"},
};

TEST(EngineBuilds, BundleResourcesAreTheTwoGuiPrograms) {
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.resource);
        const std::string resource = kResources + "/" + b.resource;
        EXPECT_THAT(Tool("file -b " + Quote(resource)), ContainsRegex(b.fileSays));
        // EXPECT_TRUE on == is used so that a mismatch does not print both binaries.
        EXPECT_TRUE(ReadFile(resource) == ReadFile(b.exe)) << "differs from " << b.exe;
    }
}

// Only Windows' own DLLs and SDL2.dll, which the installers put beside it: the
// MinGW runtime (libstdc++, libgcc, winpthread) is inside.
TEST(EngineBuilds, ImportWindowsDllsAndSdl2Only) {
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.resource);
        // objdump -p lists each imported DLL on a line containing "DLL Name: ", which is 10
        // characters long.
        std::istringstream lines(Tool(std::string(b.objdump) + " -p " + Quote(b.exe)));
        std::set<std::string> imports;
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("DLL Name: ");
            if (at != std::string::npos) {
                std::string name = line.substr(at + 10);
                // DLL names compare without case on Windows, so they are lowercased before they
                // are compared with the lists.
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                imports.insert(name);
            }
        }
        // These five must be imported; the loop after the allowed list checks that nothing outside
        // that list is.
        for (const char* needed : {"sdl2.dll", "kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll"}) {
            EXPECT_TRUE(imports.count(needed)) << needed;
        }
        const std::set<std::string> allowed = {"sdl2.dll",     "kernel32.dll", "user32.dll",  "advapi32.dll",
                                               "shell32.dll",  "msvcrt.dll",   "gdi32.dll",   "ole32.dll",
                                               "oleaut32.dll", "imm32.dll",    "version.dll", "setupapi.dll",
                                               "winmm.dll"};
        for (const std::string& dll : imports) {
            EXPECT_TRUE(allowed.count(dll)) << "imports " << dll;
        }
    }
}

// ---- the dialog template (DLGTEMPLATEEX, as the resource compiler lays it out)

class Reader {
public:
    explicit Reader(std::string bytes) : b_(std::move(bytes)) {}
    // Reads size bytes little-endian, the last byte first. For example, bytes 0x65 0x00 give 101.
    // at() throws past the end, so a short resource fails the test rather than reading beyond the
    // buffer.
    std::uint32_t U(int size) {
        std::uint32_t v = 0;
        for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b_.at(at_ + i));
        at_ += size;
        return v;
    }
    // The 16-bit cast keeps the sign of coordinates.
    std::int16_t S16() { return static_cast<std::int16_t>(U(2)); }
    // A NUL-ended UTF-16 text, kept as code units (the texts here are ASCII).
    std::string Text() {
        std::string out;
        // Reads up to the NUL code unit; code units of 128 and above become '?'.
        for (std::uint32_t c; (c = U(2)) != 0;) out += c < 128 ? static_cast<char>(c) : '?';
        return out;
    }
    // A name or an ordinal: 0 none, 0xFFFF then an ordinal, else a text.
    std::string NameOrOrdinal() {
        // 0xFFFF followed by 0x0080 gives "#128". Any other nonzero first unit is text, so the
        // reader steps back two bytes and Text reads that unit again.
        const std::uint32_t first = U(2);
        if (first == 0) return "";
        if (first == 0xFFFF) return "#" + std::to_string(U(2));
        at_ -= 2;
        return Text();
    }
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    void AlignTo4() { at_ = (at_ + 3) & ~std::size_t{3}; }
    void Skip(std::size_t n) { at_ += n; }

private:
    std::string b_;
    std::size_t at_ = 0;
};

struct Control {
    std::int32_t id;
    std::string windowClass; // "#128" button, "#130" static
    std::uint32_t style;
    std::int16_t x, y, cx, cy;
    std::string text;
};

// Win32 style bits: WS_VISIBLE, WS_DISABLED and WS_CHILD, then the button kinds BS_PUSHBUTTON,
// BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX and BS_AUTORADIOBUTTON.
constexpr std::uint32_t kVisible = 0x10000000, kDisabled = 0x08000000, kChild = 0x40000000;
constexpr std::uint32_t kPush = 0x0, kDefPush = 0x1, kAutoCheck = 0x3, kAutoRadio = 0x9;

const std::string kNote1 =
    "How to Install this Screen Saver on Windows 10:\n\t1. Copy the .scr file\n\t2. Paste the file into "
    "C:indowsystem32\n\t3. Right click on the desktop, and choose Personalize\n\t4. In the Settings window, click "
    "Lock Screen\n";
const std::string kNote2 =
    "\t5. In the Lock Screen window, click Screen Saver Settings\n\t6. In the Screen Saver Settings window, click on "
    "the drop down box, and choose your Screen Saver\n\t7. Click Apply";

TEST(EngineBuilds, ConfigurationDialogTemplate) {
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.resource);
        // Template 101 in US English only.
        const std::string listing = Tool("llvm-readobj --coff-resources " + Quote(b.exe));
        // Resource type 5 is RT_DIALOG and language 1033 is US English; [^]]* spans each bracketed
        // entry up to the next field.
        EXPECT_THAT(listing, ContainsRegex("Type: DIALOG \\(ID 5\\) \\[[^]]*Name: \\(ID 101\\) \\[[^]]*Language: \\(ID 1033\\)"));
        // stderr is discarded so that the output holds only the resource's bytes.
        const testtools::ShellResult extracted = Shell("7z e -so " + Quote(b.exe) + " .rsrc/DIALOG/101 2>/dev/null");
        ASSERT_EQ(extracted.status, 0);
        Reader r(extracted.output);

        EXPECT_EQ(r.U(2), 1u);      // version
        EXPECT_EQ(r.U(2), 0xFFFFu); // extended template
        r.Skip(8);                  // help id, extended style
        const std::uint32_t style = r.U(4);
        // WS_POPUP, WS_CAPTION, WS_SYSMENU and DS_MODALFRAME must all be set.
        constexpr std::uint32_t popup = 0x80000000, caption = 0x00C00000, sysmenu = 0x00080000, modalframe = 0x80;
        EXPECT_EQ(style & (popup | caption | sysmenu | modalframe), popup | caption | sysmenu | modalframe);
        // This count drives the control loop below.
        const std::uint32_t count = r.U(2);
        r.Skip(4); // x, y
        // The dialog's width and height in dialog units; the free controls below must fit inside
        // them.
        EXPECT_EQ(r.S16(), 371);
        EXPECT_EQ(r.S16(), 124);
        EXPECT_EQ(r.NameOrOrdinal(), ""); // no menu
        EXPECT_EQ(r.NameOrOrdinal(), ""); // the dialog class
        EXPECT_EQ(r.Text(), "Settings");
        EXPECT_EQ(r.U(2), 8u); // points
        r.Skip(4);             // weight, italic, character set
        EXPECT_EQ(r.Text(), "MS Shell Dlg");

        std::vector<Control> controls;
        for (std::uint32_t i = 0; i < count; ++i) {
            // In an extended template each control item starts on a 4-byte boundary.
            r.AlignTo4();
            r.Skip(8); // help id, extended style
            Control c{};
            c.style = r.U(4);
            c.x = r.S16();
            c.y = r.S16();
            c.cx = r.S16();
            c.cy = r.S16();
            c.id = static_cast<std::int32_t>(r.U(4));
            c.windowClass = r.NameOrOrdinal();
            c.text = r.NameOrOrdinal();
            // Skips the creation data: a size word, then that many bytes.
            r.Skip(r.U(2));
            controls.push_back(c);
        }

        // The listed controls with their places; the five the dialog leaves
        // free only by id, kind and a place inside the dialog below the notes.
        const struct {
            std::int32_t id;
            const char* windowClass;
            std::uint32_t kind;
            bool disabled;
            std::int16_t x, y, cx, cy; // 0 width: free place
            std::string text;          // empty: free caption
        } expected[] = {
            {1, "#128", kDefPush, false, 141, 103, 50, 14, "OK"},
            {2, "#128", kPush, false, 197, 103, 50, 14, "Cancel"},
            {1002, "#128", kPush, true, 314, 103, 50, 14, "Apply"},
            {-1, "#130", 0, false, 7, 7, 357, 40, kNote1},
            {-1, "#130", 0, false, 7, 47, 357, 30, kNote2},
            {1001, "#128", kAutoCheck, false, 0, 0, 0, 0, ""},
            {1003, "#128", kPush, false, 0, 0, 0, 0, ""},
            {1008, "#128", kAutoRadio, false, 0, 0, 0, 0, ""},
            {1009, "#128", kAutoRadio, false, 0, 0, 0, 0, ""},
            {1010, "#128", kAutoRadio, false, 0, 0, 0, 0, ""},
        };
        ASSERT_EQ(controls.size(), std::size(expected));
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const Control& c = controls[i];
            const auto& e = expected[i];
            SCOPED_TRACE(testing::Message() << "control " << e.id);
            EXPECT_EQ(c.id, e.id);
            EXPECT_EQ(c.windowClass, e.windowClass);
            EXPECT_EQ(c.style & (kChild | kVisible), kChild | kVisible);
            EXPECT_EQ((c.style & kDisabled) != 0, e.disabled);
            if (std::string(e.windowClass) == "#128") {
                // A button's kind is its low four style bits.
                EXPECT_EQ(c.style & 0xF, e.kind);
            } else {
                EXPECT_EQ(c.style & 0x1F, 0u); // SS_LEFT
            }
            if (e.cx != 0) {
                EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}), (std::vector<int>{e.x, e.y, e.cx, e.cy}));
            } else {
                EXPECT_GE(c.x, 0);
                // The second note starts at y 47 and is 30 high, so the notes end at 77.
                EXPECT_GE(c.y, 77); // below the notes
                EXPECT_LE(c.x + c.cx, 371);
                EXPECT_LE(c.y + c.cy, 124);
            }
            if (!e.text.empty()) {
                EXPECT_EQ(c.text, e.text);
            } else {
                EXPECT_FALSE(c.text.empty());
            }
        }
    }
}

TEST(EngineBuilds, ManifestAsksForTheCallersRightsAndPerMonitorDpi) {
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.resource);
        const testtools::ShellResult manifest = Shell("7z e -so " + Quote(b.exe) + " .rsrc/MANIFEST/1 2>/dev/null");
        ASSERT_EQ(manifest.status, 0);
        // Well-formed XML, and the two settings read back by XPath.
        const fs::path file = fs::temp_directory_path() / ("engine-manifest-" + std::to_string(getpid()) + ".xml");
        testtools::WriteFile(file, manifest.output);
        // string() makes xmllint print the value alone; the trailing newline is removed before
        // comparing.
        const auto xpath = [&](const std::string& path) {
            std::string value = Tool("xmllint --xpath " + Quote(path) + " " + Quote(file.string()));
            if (!value.empty() && value.back() == '\n') value.pop_back();
            return value;
        };
        // local-name() matches the elements whatever namespace prefix the manifest gives them.
        EXPECT_EQ(xpath("string(//*[local-name()='requestedExecutionLevel']/@level)"), "asInvoker");
        EXPECT_EQ(xpath("string(//*[local-name()='requestedExecutionLevel']/@uiAccess)"), "false");
        EXPECT_EQ(xpath("string(//*[local-name()='dpiAware'])"), "True/PM");
        fs::remove(file);
    }
}

} // namespace
