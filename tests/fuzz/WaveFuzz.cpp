// Fuzz target: any bytes as a wave file, shown, then edited by every command.
#include "../WindowState.h"
#include "EditCommands.h"
#include "Main.h"
#include "TestDoubles.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
TForm1* window = nullptr;

void Start() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "wave_fuzz";
    static char* argv[] = {name, nullptr};
    InitPlatform(argc, argv);
    new TApplication;
    // The working copy is written four times per input: in memory, not on a disk.
    char folder[] = "/dev/shm/sonmara-fuzz-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    SetMessageBoxResponder([](const MessageBoxCall&) { return IDYES; });
    SetFileChooser([](const std::string&) { return std::optional<std::string>(); });
    window = new TForm1(Application);
    UseSimulatedWaveOut(*window->MediaPlayer1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!window) Start();
    {
        std::ofstream out("input.wav", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TForm1& f = *window;
    PointAtPlaybackFile(f, "input.wav");
    f.Label4->SetCaption("input.wav");
    f.LoadWaveform(f.PlaybackFileName);
    // A selection that depends on the input: anywhere, either direction, past the ends.
    int a = size > 0 ? data[0] * 5 - 200 : 0, b = size > 1 ? data[1] * 5 - 200 : 0;
    SelectPlotPixels(f, a, b);
    // Every edit command of the table, last row first, each on the input but the table's first
    // row, which runs on the result of the row before it; then Undo. The reverb's delay depends
    // on the input.
    f.TrackBar1->SetPosition(size > 2 ? data[2] : 0);
    for (auto c = std::rbegin(EditCommands); c != std::rend(EditCommands); ++c) {
        if (std::next(c) != std::rend(EditCommands)) {
            PointAtPlaybackFile(f, "input.wav");
            f.LoadWaveform("input.wav");
        }
        c->Run(f);
    }
    f.Button11Click(f.Button11); // Undo
    return 0;
}
