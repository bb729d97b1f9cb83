// The fixture `wine_sample_installed`: `install` exports the sample sequence
// into an English installer of the product in WineSample.h and installs it
// into the run's prefix; `uninstall` removes it again. Either prints why it
// failed and exits with 1.
#include "WineHarness.h"
#include "WineSample.h"

#include <cstring>
#include <iostream>

using namespace winesample;

int main(int argc, char** argv) {
    const bool install = argc == 2 && std::strcmp(argv[1], "install") == 0;
    const bool uninstall = argc == 2 && std::strcmp(argv[1], "uninstall") == 0;
    if (!install && !uninstall) {
        std::cerr << "usage: wine_sample_fixture install|uninstall\n";
        return 2;
    }
    const fs::path msi = SampleInstaller();
    if (install) {
        ExportRequest request;
        request.outputFolder = msi.parent_path();
        request.name = kProductName;
        request.product = kProductName;
        request.manufacturer = kManufacturer;
        const ExportResult exported = ExportInstallers(request);
        if (!exported.ok || exported.installers != std::vector<fs::path>{msi}) {
            std::cerr << "The sample did not export to " << msi << ":\n" << exported.log << "\n";
            return 1;
        }
        const winetest::MsiResult installed = winetest::Install(msi);
        if (!installed.Succeeded()) {
            std::cerr << "The sample did not install:\n" << installed.Describe() << "\n";
            return 1;
        }
        std::cout << "Installed " << kProductName << " by " << kManufacturer << " from " << msi.string() << "\n";
        return 0;
    }
    if (!fs::exists(msi)) {
        std::cout << "No sample installer at " << msi.string() << ": nothing to remove\n";
        return 0;
    }
    const winetest::MsiResult removed = winetest::Uninstall(msi);
    // 1605: the product is not installed (its installation failed).
    if (removed.exitCode == 1605) {
        std::cout << kProductName << " is not installed: nothing to remove\n";
        return 0;
    }
    if (!removed.Succeeded()) {
        std::cerr << "The sample did not uninstall:\n" << removed.Describe() << "\n";
        return 1;
    }
    std::cout << "Removed " << kProductName << "\n";
    return 0;
}
