// Inside the platform only: PortAudio's initialisation and the lock around its stream calls,
// shared by wave-in and the media player.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <portaudio.h>
#include <string>

// The steady clock in nanoseconds, for the stream watchdogs and the call log.
int64_t SteadyNanoseconds();

// Every call that opens, starts, stops, aborts, closes or probes a stream, and the library's
// start and end, runs while holding this process-wide lock: the library keeps its open streams
// in a list of its own without one. Only threads that may wait take it: the window reaches the
// library through CallWithin.
class SoundLibraryCall {
  public:
    explicit SoundLibraryCall(const char* what);
    ~SoundLibraryCall();
    SoundLibraryCall(const SoundLibraryCall&) = delete;
    SoundLibraryCall& operator=(const SoundLibraryCall&) = delete;
    // Names the call afresh in the log, once it is known what it does.
    void Rename(const char* what);

  private:
    int slot_ = -1;
};

// Holds the library started. It starts at the first holder and stays started for the life of
// the process; Restart starts it afresh (so that a device or sound server that appeared since
// is found) when a device could not be found or opened and no other holder has a stream open.
// Both take the SoundLibraryCall lock themselves.
class PortAudioUse {
  public:
    PortAudioUse();
    ~PortAudioUse();
    PortAudioUse(const PortAudioUse&) = delete;
    PortAudioUse& operator=(const PortAudioUse&) = delete;
    bool Ok() const { return ok_; }
    // Starts the library afresh if this is its only holder; false when it did not start.
    bool Restart();

  private:
    bool ok_ = false;
};

// How long the window waits for the sound library before it says that it does not answer. A
// build instrumented by a sanitizer runs every call several times slower, the library's start
// included: it waits five times as long, so that slowness is not taken for a server that hangs.
#ifdef SONMARA_INSTRUMENTED
constexpr std::chrono::milliseconds kSoundWindowBudget{15000};
#else
constexpr std::chrono::milliseconds kSoundWindowBudget{3000};
#endif

// Runs call on a thread of its own and waits for it at most budget: a sound server that does not
// answer holds up that thread, never the window. Returns whether the call finished in time, and
// then what it left (in storage the two share) is the caller's; if not, the call finishes in the
// background and undo runs after it there (closing the stream it opened). The call takes the
// library's lock itself.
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
