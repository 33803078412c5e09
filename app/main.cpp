// Sonmara's entry: starts the application, loads the controls package, runs the main window.
// A wave file named on the command line is shown as "Playback Filename" shows a chosen one.
#include "Main.h"
#include "SoundCalls.h"
#include "Xgauge.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace {
const char* const kUsage = "Usage: Sonmara [--] [FILE]\n"
                           "Records, shows, plays and edits uncompressed PCM wave files.\n"
                           "FILE, a wave file, is shown and ready to play when the window opens.\n"
                           "\n"
                           "  --help     print this text and exit\n"
                           "  --version  print the version and exit\n"
                           "  --         ends the options: a FILE that starts with '-' follows\n";

// What the command line asks for: a file to show, or an answer printed at once.
struct CommandLine {
    std::optional<std::string> File;
    std::optional<int> ExitWith;
};

CommandLine ReadCommandLine(int argc, char** argv) {
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (options && std::strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (!options) {
            if (!line.File) line.File = argv[i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            line.ExitWith = 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Sonmara %s\n", SONMARA_VERSION);
            line.ExitWith = 0;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0' && !line.File) {
            std::fprintf(stderr, "Sonmara: unknown option %s\n%s", argv[i], kUsage);
            line.ExitWith = 2;
        } else if (!line.File) {
            line.File = argv[i];
        }
        if (line.ExitWith) break;
    }
    return line;
}
} // namespace

int main(int argc, char** argv) {
    CommandLine line = ReadCommandLine(argc, argv);
    if (line.ExitWith) return *line.ExitWith;
    if (!DisplayAvailable()) {
        std::fprintf(stderr, "Sonmara needs a graphical display, and none was found (neither "
                             "DISPLAY nor WAYLAND_DISPLAY is set).\n");
        return 1;
    }
    InitPlatform(argc, argv);
    Xgauge::UnitInitialization();
    {
        TApplication application;
        try {
            Application->Initialize();
            Application->Title = "Sonmara/Player";
            Application->SetDesktopIdentity("org.sonmara.Sonmara");
            Application->CreateForm(Form1);
            // The file is shown in the window on the screen, and a box about it stands over it.
            Form1->Show();
            Form1->OfferUnsavedEdits();
            if (line.File) Form1->ChoosePlaybackFile(*line.File);
            // The first Play or Record then finds the sound library started.
            StartSoundLibraryEarly();
            Application->Run();
        } catch (const Exception& e) {
            Application->ShowException(e);
        }
    }
    ShutdownPlatform();
    Xgauge::UnitFinalization();
    return 0;
}
