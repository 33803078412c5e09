// Inside the platform only: PortAudio's initialisation and the lock around its stream calls,
// shared by wave-in and the media player.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <portaudio.h>
#include <string>

// Every call that opens, starts, stops, aborts, closes or probes a stream, and the library's
// start and end, runs while holding this process-wide lock: the library keeps its open streams
// in a list of its own without one. A caller on the window's thread waits for it at most a
// budget and then fails as a refused device does, so that a call hung in a sound server never
// freezes the window; the threads that close streams in the background wait as long as it takes.
class SoundLibraryCall {
  public:
    static constexpr std::chrono::milliseconds kWindowBudget{3000};
    static constexpr std::chrono::milliseconds kNoBudget{-1};
    explicit SoundLibraryCall(const char* what, std::chrono::milliseconds budget = kNoBudget);
    ~SoundLibraryCall();
    SoundLibraryCall(const SoundLibraryCall&) = delete;
    SoundLibraryCall& operator=(const SoundLibraryCall&) = delete;
    // Whether the lock was taken within the budget.
    bool Held() const { return held_; }
    // Names the call afresh in the log, once it is known what it does.
    void Rename(const char* what);

  private:
    bool held_ = false;
    int slot_ = -1;
};

// Holds the library started. It starts at the first holder and stays started for the life of
// the process; Restart starts it afresh (so that a device or sound server that appeared since
// is found) when a device could not be found or opened and no other holder has a stream open.
// Both take the SoundLibraryCall lock themselves.
class PortAudioUse {
  public:
    explicit PortAudioUse(std::chrono::milliseconds budget = SoundLibraryCall::kNoBudget);
    ~PortAudioUse();
    PortAudioUse(const PortAudioUse&) = delete;
    PortAudioUse& operator=(const PortAudioUse&) = delete;
    bool Ok() const { return ok_; }
    // Starts the library afresh if this is its only holder; false when it did not start.
    bool Restart(std::chrono::milliseconds budget = SoundLibraryCall::kNoBudget);

  private:
    bool ok_ = false;
};

// Runs call on a thread of its own and waits for it at most budget: a sound server that does not
// answer holds up that thread, never the window. Returns whether the call finished in time, and
// then what it left (in storage the two share) is the caller's; if not, the call finishes in the
// background and undo runs after it there (closing the stream it opened). The call takes the
// library's lock itself, without a budget.
bool CallWithin(std::chrono::milliseconds budget, std::function<void()> call,
                std::function<void()> undo);

// Keeps standard error shut while the sound libraries probe, open or leave their back-ends:
// every device or server that is not there (no sound card, no JACK server, no sound server) is
// reported there, line by line, by the libraries below. Failures that matter reach the user
// through the callers.
class QuietStandardError {
  public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_ = -1;
};

// Stream parameters for PCM of 8 bits (unsigned) or 16 bits (signed) per sample.
PaStreamParameters PcmStreamParameters(PaDeviceIndex device, int channels, int bitsPerSample,
                                       double latencySeconds);
