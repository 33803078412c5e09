// Runs editing commands of the main window on the wave file a.wav in the current folder, as the
// window's own handlers do, then exits: the process the torture script kills at random moments,
// and a second window for the tests of two windows in one folder. Commands joined by "+" run in
// turn; "stay" prints "working copy NAME" and waits to be killed. "record" records from the sound
// device into TARGET as the main window of a running program, and prints "recording" once the
// take runs: the program then ends as a signal or a kill ends it.
// "--list" prints the edit commands, one a line (see PrintEditCommands).
// Usage: torture_drive EDIT|save|stay[+...] TARGET    (EDIT: a key that --list prints)
//        torture_drive record TARGET
//        torture_drive --list
#include "../WindowState.h"
#include "EditCommands.h"
#include "Main.h"
#include "TestDoubles.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
// False for a command it does not know.
bool RunCommand(TForm1& form, const std::string& command) {
    if (const EditCommand* edit = FindEditCommand(command)) {
        edit->Run(form);
    } else if (command == "save") {
        form.Button10Click(form.Button10);
    } else if (command == "stay") {
        std::printf("working copy %s\n", form.Shown.WorkingCopy().c_str());
        std::fflush(stdout);
        for (;;)
            pause();
    } else {
        return false;
    }
    return true;
}
} // namespace

// A take into target by the record button, in the program's own event loop.
int RecordUntilEnded(const std::string& target) {
    TApplication application;
    SetMessageBoxResponder([](const MessageBoxCall& call) {
        std::fprintf(stderr, "box: %s\n", call.Text.c_str());
        return IDYES;
    });
    SetFileChooser([&](const std::string&) { return std::optional<std::string>(target); });
    Application->CreateForm(Form1);
    Form1->Show();
    Form1->Button1Click(Form1->Button1);
    Form1->MediaPlayer1->Press(btRecord);
    if (!Form1->Take.Capturing()) return 1;
    std::printf("recording\n");
    std::fflush(stdout);
    Application->Run();
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: torture_drive EDIT|save|stay[+...] [TARGET] | record TARGET | "
                             "--list\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string command = argv[1], target = argc > 2 ? argv[2] : "saved.wav";
    InitPlatform(argc, argv);
    if (command == "--list") {
        {
            TApplication application;
            TForm1 form(nullptr);
            PrintEditCommands(form, stdout);
        }
        ShutdownPlatform();
        return 0;
    }
    if (command == "record") {
        int ended = RecordUntilEnded(target);
        ShutdownPlatform();
        return ended;
    }
    int status = 0;
    {
        TApplication application;
        SetMessageBoxResponder([&](const MessageBoxCall& call) {
            std::fprintf(stderr, "box: %s\n", call.Text.c_str());
            status = 1;
            return IDYES;
        });
        SetFileChooser([&](const std::string&) { return std::optional<std::string>(target); });
        TForm1 form(nullptr);
        UseSimulatedWaveOut(*form.MediaPlayer1);
        form.ChoosePlaybackFile("a.wav");
        TRect plot = form.Chart1->ChartRect();
        SelectPlotPixels(form, plot.Width() / 4, plot.Width() / 2);
        std::istringstream commands(command);
        for (std::string one; std::getline(commands, one, '+');) {
            if (!RunCommand(form, one)) {
                std::fprintf(stderr, "torture_drive: no command %s\n", one.c_str());
                status = 2;
                break;
            }
            if (form.Label5->Caption().rfind("Can't", 0) == 0) status = 1;
        }
    }
    ShutdownPlatform();
    return status;
}
