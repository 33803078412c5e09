// Test entry: the platform on Qt's offscreen screen and one application object for all tests,
// with a configuration folder of the run's own, so no choice of the user's reaches a test and
// no test writes the user's settings.
#include "Forms.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string config = "/tmp/sonmara-test-config-" + std::to_string(getpid());
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    InitPlatform(argc, argv);
    int result;
    {
        TApplication application;
        application.Title = "Sonmara/Player";
        result = RUN_ALL_TESTS();
    }
    ShutdownPlatform();
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return result;
}
