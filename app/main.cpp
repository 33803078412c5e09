// Sonmara's entry: starts the application, loads the controls package, runs the main window.
#include "Main.h"
#include "Xgauge.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "Sonmara needs a display. Start it from a desktop session, or under a "
                             "virtual one: xvfb-run -a make run\n");
        return 1;
    }
    InitPlatform(argc, argv);
    Xgauge::UnitInitialization();
    {
        TApplication application;
        try {
            Application->Initialize();
            Application->Title = "Sonmara/Player";
            Application->CreateForm(Form1);
            Application->Run();
        } catch (const Exception& e) {
            Application->ShowException(e);
        }
    }
    ShutdownPlatform();
    Xgauge::UnitFinalization();
    return 0;
}
