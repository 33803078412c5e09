// Test seams: chosen by tests in code, never by the user. Unset, the real parts are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct MessageBoxCall {
    std::string Text, Caption;
    unsigned Flags = 0;
};
// Answers message boxes instead of showing them (the answer is IDOK, IDYES, IDNO...).
using MessageBoxResponder = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);
const MessageBoxResponder& MessageBoxResponderFor();

// Returns a scripted file name for a dialog of the given title, or nothing for a cancel.
using FileChooserFn = std::function<std::optional<std::string>(const std::string& title)>;
void SetFileChooser(FileChooserFn chooser);
const FileChooserFn& FileChooser();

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
// (reads and writes only) and lets the caller go on with the rest.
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

// The sound library's calls, newest last (up to the last 4096): what each did, on which thread,
// and when it began and ended (steady clock, ns; End 0 while under way). Every call that opens,
// starts, stops, aborts, closes or probes a stream is logged by the lock it runs under.
struct SoundCallRecord {
    const char* What = "";
    size_t Thread = 0;
    int64_t Begin = 0, End = 0;
};
std::vector<SoundCallRecord> SoundLibraryCalls();
