#pragma once

// The GUID series of one installer: the product version, the upgrade code
// shared by every version of the product and the ids of the seven components
// the template installer databases define. Product and package codes are not
// part of it; they are made new for every database.
//
// Between exports the series lives in an update file: ten text lines, each
// ended by "\n": the signature, the version, the upgrade code and the seven
// component ids in the order of the component keys below.

#include <array>
#include <string>
#include <tuple>

namespace pndw {

class MSIGUIDS {
public:
    // (component key, component id GUID)
    using Component = std::tuple<std::string, std::string>;
    using Components = std::array<Component, 7>;

    // Version "1.0.0", empty upgrade code, the seven keys with empty GUIDs.
    MSIGUIDS();

    // Version "1.0.0", a new upgrade code, then a new id for each component in order.
    void CreateNew();
    // Reads the series from the update file at `path`. A file whose first line
    // is not the signature (also one that does not open, or whose line ends
    // with a carriage return) throws std::runtime_error.
    void LoadFromFile(const std::string& path);
    // Writes the series to `path`, replacing any file of that name. Reports
    // nothing: a file that cannot be written is left missing or short.
    void SaveToFile(const std::string& path) const;
    // Raises the version by one step: build + 1; at build 65530 the build
    // becomes 0 and the minor is raised, at minor 255 too the minor becomes 0
    // and the major is raised. Throws std::runtime_error for a text without
    // three dot-separated numbers and at 255.255.65530 (version unchanged);
    // std::out_of_range for a number too large for an int.
    void IncrementVersion();

    // (version, upgrade code)
    const std::tuple<std::string, std::string>& GetVersionAndUpgradeCode() const { return versionAndUpgradeCode; }
    const Components& GetComponents() const { return components; }

private:
    std::string signature;
    std::tuple<std::string, std::string> versionAndUpgradeCode;
    Components components;
};

} // namespace pndw
