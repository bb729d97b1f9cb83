/*
 * Shared gtest fixture that loads the plug-in module once for the whole suite and gives each test
 * its own host. OpenSession puts a sample source built from the timeline into that host and opens
 * a session over the host and the shared plug-in. Param and Hidden then look parameters up in the
 * host's parameter list.
 */
#pragma once

// The plug-in module as the editor loads it, driven through the stand-in
// editor's library.

#include "exporthost/Host.h"
#include "exporthost/Plugin.h"
#include "exporthost/Source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

inline std::string PluginPath()
{
    // Joins the directory given by GLARVEX_BINARY_DIR with the path of the executable inside the
    // built bundle.
    return std::string(GLARVEX_BINARY_DIR) + "/ScreenSaverMac.bundle/Contents/MacOS/ScreenSaverMac";
}

class PluginTest : public testing::Test {
protected:
    // The plug-in is static, so every test of the suite reuses the one loaded module until
    // TearDownTestSuite releases it; the host is a member and is made anew for each test.
    static void SetUpTestSuite() { plugin = std::make_unique<exporthost::Plugin>(PluginPath()); }
    static void TearDownTestSuite() { plugin.reset(); }

    // A session over a source sequence; Open() runs startup to post-processing.
    std::unique_ptr<exporthost::Session> OpenSession(const exporthost::Timeline& timeline = {})
    {
        host.SetSource(std::make_unique<exporthost::SampleSource>(timeline));
        auto session = std::make_unique<exporthost::Session>(host, *plugin);
        // EXPECT rather than ASSERT, so a failed Open is recorded and the session is still
        // returned to the caller.
        EXPECT_EQ(session->Open(), exResult_Success);
        return session;
    }

    const exporthost::Param& Param(const std::string& id)
    {
        const exporthost::Param* param = host.Params().FindParam(0, id);
        // Throws so that an unknown id fails the test instead of dereferencing null.
        if (!param)
            throw std::runtime_error("no parameter " + id);
        return *param;
    }
    bool Hidden(const std::string& id) { return Param(id).values.hidden != 0; }

    static inline std::unique_ptr<exporthost::Plugin> plugin;
    exporthost::Host host;
};
