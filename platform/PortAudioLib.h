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
// start and end, is logged by this; all of them run on the sound thread (below), and the lock
// it holds keeps the library's own end at the process's end off any call still under way.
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

// The sound thread: one per process, the only one that calls the sound library (its callbacks
// aside). It runs what it is handed in order, so that no two calls overlap, and a sound server
// that does not answer holds up that one thread only: what queues behind it waits there, and
// is answered at its deadline, never by a thread of its own.

// One user action (a press of Play or Record) waits for the sound thread at most
// kSoundWindowBudget in all, however many requests it makes. Nested actions keep the outermost
// one's deadline.
class SoundAction {
  public:
    SoundAction();
    ~SoundAction();
    SoundAction(const SoundAction&) = delete;
    SoundAction& operator=(const SoundAction&) = delete;

  private:
    SoundAction* outer_;
};
// When a wait of at most budget from now ends: at the deadline of the action under way on this
// thread, if that is sooner.
std::chrono::steady_clock::time_point SoundDeadline(std::chrono::milliseconds budget);

// Hands call to the sound thread and waits for it until SoundDeadline(budget). Returns whether
// it ran in time, and then what it left (in storage the two share) is the caller's. If not, a
// call not yet begun never runs; one under way finishes, and undo runs after it there (closing
// the stream it opened).
bool CallWithin(std::chrono::milliseconds budget, std::function<void()> call,
                std::function<void()> undo);
// Hands job to the sound thread without waiting for it.
void SoundPost(std::function<void()> job);
// On the sound thread, within a job: waits up to pause, or less when another request comes or
// cut holds (a playback's tail of silence, which the next request cuts short). cut is asked
// again whenever WakeSoundPause is called after it changed.
void SoundPause(std::chrono::milliseconds pause, const std::function<bool()>& cut);
void WakeSoundPause();

// From the first start of the sound library on, what the sound libraries print of their own on
// standard error, from any thread at any time (a server gone mid-take, an underrun), is dropped;
// every other line passes as it came. What matters reaches the user through the callers.
void QuietSoundLibraries();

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
