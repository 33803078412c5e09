// What tests put in place of the desktop, the file calls, the capture devices and the sound
// output: scripted answers, failures on a plan, and devices stepped by the test.
#pragma once

#include "Desktop.h"
#include "MMSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TMediaPlayer;

// Answers message boxes instead of showing them (the answer is IDOK, IDYES, IDNO...); an empty
// responder shows them again.
using MessageBoxResponder = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// Returns a scripted file name for a dialog of the given title, or nothing for a cancel; an
// empty chooser runs the real dialog again.
using FileChooserFn = std::function<std::optional<std::string>(const std::string& title)>;
void SetFileChooser(FileChooserFn chooser);

// The screen the window is fitted to: its width and the height of its available area. A width
// alone gives a 4:3 screen; 0 means the real screen.
void SetScreenWidth(int width);
void SetScreenSize(int width, int availableHeight);
// The same with the available area placed and sized on the screen (panels at its edges).
void SetScreenArea(int width, int availableLeft, int availableTop, int availableWidth,
                   int availableHeight);

// Fault injection: the file functions and the capture and playback stream calls that a test can
// make fail. Each call of a kind is counted from the last SetFaultPlan; the plan's Nth call of
// its kind (from 1) fails with the plan's errno, or with ShortTransfer moves half its bytes
// (reads and writes only) and lets the caller go on with the rest. Capture and playback calls
// are those of the simulated devices below.
enum class FaultCall {
    Open,
    Create,
    Read,
    Write,
    Seek,
    Rename,
    Remove,
    Flush,
    CaptureOpen,
    CaptureStart,
    PlaybackOpen
};
constexpr int FaultCallKinds = 11;
constexpr int ShortTransfer = -1;
struct FaultPlan {
    FaultCall Call = FaultCall::Open;
    int Nth = 0; // 0: count only, fail nothing
    int Error = 0;
};
void SetFaultPlan(const FaultPlan& plan);
void ClearFaultPlan();
int FaultCallCount(FaultCall call);
const char* FaultCallName(FaultCall call);
// Counts a call of the kind under the plan; the errno it must fail with, ShortTransfer, or 0.
int TakeFault(FaultCall call);

// A simulated capture device with deterministic samples instead of the sound library's.
struct SimulatedWaveIn {
    unsigned Devices = 1;
    bool RefuseFormat = false; // the query (and so the open) refuses every format
    bool RefuseOpen = false;   // the query passes, the open fails
    bool Paced = false;        // filled in real time by a thread; otherwise stepped by the test
    bool Watched = false;      // a silence of its stream is watched, as a real device's is
    // Whether its sound server says the stream runs there (read from the device's helper thread);
    // unset: it never says so.
    std::function<bool()> RunsInTheServer;
    std::vector<SoundInput> Inputs; // the inputs the driver lists
    // Sample of channel c in frame n; unset: 16-bit n*2+c, 8-bit (n*2+c) & 0xFF.
    std::function<int(int64_t n, int c)> Signal;
};
// Installs the simulated devices (the configuration must outlive them); nullptr returns to the
// sound library's.
void UseSimulatedWaveIn(const SimulatedWaveIn* config);
// Fills frames into the open simulated devices' queued buffers, on the calling thread.
void StepSimulatedWaveIn(int64_t frames);

// Gives the player an output that plays by a clock the test steps, from 0, instead of a sound
// device.
void UseSimulatedWaveOut(TMediaPlayer& player);
void AdvanceSimulatedWaveOut(int64_t milliseconds);
