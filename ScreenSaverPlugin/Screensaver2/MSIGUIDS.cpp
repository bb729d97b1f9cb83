/*
 * Keeps one installer's version, upgrade code and component GUIDs. It can create them fresh, read
 * and write them as the line-based update file, and step the version. A caller either calls
 * CreateNew, or calls LoadFromFile and then IncrementVersion. SaveToFile writes the lines in
 * exactly the order LoadFromFile reads them back.
 */
#include "MSIGUIDS.h"

#include <fstream>
// GCC 12 reports a false "may be used uninitialized" inside <regex> when
// built with the sanitizers; the warning is about the library, not this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <stdexcept>

#include "MSIDatabase.h"

namespace pndw {

namespace {

// The first line of every update file; LoadFromFile compares the whole line with it.
const char* const UpdateFileSignature = "NJHICESFTGLNMLMIOJ";
const char* const FirstVersion = "1.0.0";

// The build number carries into the minor at exactly this value, the minor
// into the major at exactly MaxVersionPart: a larger value, which only a
// hand-edited update file can hold, is simply raised by one.
constexpr int MaxBuild = 65530;
constexpr int MaxVersionPart = 255;

} // namespace

MSIGUIDS::MSIGUIDS()
    : signature(UpdateFileSignature),
      versionAndUpgradeCode(FirstVersion, ""),
      components{Component{"ReadOnlyVideoFile", ""},          Component{"ReadOnlyAudioFile", ""},
                 Component{"SettingsFileComponent", ""},      Component{"screenSaverFile64Component", ""},
                 Component{"ScreensaverRegistryEntry64", ""}, Component{"screenSaverFile32Component", ""},
                 Component{"ScreensaverRegistryEntry32", ""}} {}

void MSIGUIDS::CreateNew() {
    using pndw_msiManipulation::MSIDatabase;
    // The version is reset too, so a fresh series always starts at 1.0.0, whatever was loaded
    // before.
    std::get<0>(versionAndUpgradeCode) = FirstVersion;
    std::get<1>(versionAndUpgradeCode) = MSIDatabase::CreateGUIDString();
    for (Component& component : components) {
        std::get<1>(component) = MSIDatabase::CreateGUIDString();
    }
}

void MSIGUIDS::LoadFromFile(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    if (line != signature) {
        throw std::runtime_error(std::string("Selected update file is not a valid update file.\n\t") +
                                 "It may be damaged or corrupt.\n\t" +
                                 "Try using the Update Recovery Tool to recover the update file from a created "
                                 ".msi file");
    }
    // After the signature, lines are read in place in the order SaveToFile writes them: version,
    // upgrade code, then one id per component.
    std::getline(file, std::get<0>(versionAndUpgradeCode));
    std::getline(file, std::get<1>(versionAndUpgradeCode));
    for (Component& component : components) {
        std::getline(file, std::get<1>(component));
    }
}

void MSIGUIDS::SaveToFile(const std::string& path) const {
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    file << signature << "\n";
    file << std::get<0>(versionAndUpgradeCode) << "\n";
    file << std::get<1>(versionAndUpgradeCode) << "\n";
    for (const Component& component : components) {
        file << std::get<1>(component) << "\n";
    }
}

void MSIGUIDS::IncrementVersion() {
    std::string& version = std::get<0>(versionAndUpgradeCode);
    // Searched rather than matched whole, so the first three dot-separated numbers count. For
    // example, "v1.2.3-beta" becomes "1.2.4" and the rest of the text is dropped.
    static const std::regex pattern(R"((\d+)\.(\d+)\.(\d+))", std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_search(version, match, pattern)) {
        throw std::runtime_error("Invalid update file version number: " + version);
    }
    int major = std::stoi(match[1].str());
    int minor = std::stoi(match[2].str());
    int build = std::stoi(match[3].str());

    // For example, 1.4.65530 becomes 1.5.0, and 1.255.65530 becomes 2.0.0.
    if (build != MaxBuild) {
        ++build;
    } else {
        build = 0;
        if (minor != MaxVersionPart) {
            ++minor;
        } else {
            minor = 0;
            // Checked before any part is written back, so this throw leaves the version text as it
            // was.
            if (major == MaxVersionPart) {
                throw std::runtime_error("could not update version, already at max verion: " + version);
            }
            ++major;
        }
    }
    version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

} // namespace pndw
