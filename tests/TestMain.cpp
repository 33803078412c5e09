// Test entry: the platform on Qt's offscreen screen and one application object for all tests.
#include "Forms.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    InitPlatform(argc, argv);
    int result;
    {
        TApplication application;
        application.Title = "Sonmara/Player";
        result = RUN_ALL_TESTS();
    }
    ShutdownPlatform();
    return result;
}
