#pragma once

// Sets environment variables for one scope and puts the old values back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void Set(const std::string& name, const std::string& value)
    {
        Save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }

    void Unset(const std::string& name)
    {
        Save(name);
        unsetenv(name.c_str());
    }

    // No display and no answer file: what a run without a person sees.
    void Headless()
    {
        Unset("DISPLAY");
        Unset("WAYLAND_DISPLAY");
        Unset("GLARVEX_UI_SCRIPT");
        Unset("GLARVEX_UI_RECORD");
        // Without a desktop, xdg-open hands addresses to BROWSER.
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            Unset(desktop);
    }

private:
    void Save(const std::string& name)
    {
        if (saved_.count(name))
            return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

#include <filesystem>
#include <unistd.h>

// A fresh folder for one test, removed with everything in it at the end. The
// name carries the test's name and the process id, as ctest runs tests side
// by side.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& stem)
        : path_(std::filesystem::path(testing::TempDir()) /
                (stem + "_" + FlatName(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                 std::to_string(getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    // A parameterised test's name holds a "/": keep the folder one level deep.
    static std::string FlatName(std::string name)
    {
        for (char& c : name)
            if (c == '/')
                c = '_';
        return name;
    }

    std::filesystem::path path_;
};
