// The sound thread: the program's one (SoundThread below) is the only thread that calls the sound
// library (its callbacks aside), and the window's waits for it. It runs what it is handed in order,
// so that no two calls overlap, and a sound server that does not answer holds up that one thread
// only: what queues behind it waits there, and is answered at its deadline, never by a thread of
// its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// How long the window waits for the sound library before it says that it does not answer. A
// build instrumented by a sanitizer runs every call several times slower, the library's start
// included: it waits five times as long, so that slowness is not taken for a server that hangs.
#ifdef SONMARA_INSTRUMENTED
constexpr std::chrono::milliseconds kSoundWindowBudget{15000};
#else
constexpr std::chrono::milliseconds kSoundWindowBudget{3000};
#endif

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
// call not yet begun never runs, nor its undo, and dropped runs here instead (to take back what
// the caller marked before handing it over); one under way finishes, and undo runs after it
// there (closing the stream it opened).
bool CallWithin(std::chrono::milliseconds budget, std::function<void()> call,
                std::function<void()> undo, const std::function<void()>& dropped = {});
// Hands job to the sound thread without waiting for it.
void SoundPost(std::function<void()> job);
// On the sound thread, within a job: waits up to pause, or less when another request comes or
// cut holds (a playback's tail of silence, which the next request cuts short). cut is asked
// again whenever WakeSoundPause is called after it changed.
void SoundPause(std::chrono::milliseconds pause, const std::function<bool()>& cut);
void WakeSoundPause();

// A sound thread of its own: runs what it is handed, in order. The program's is made at its first
// use (below); tests make their own.
class SoundThread {
  public:
    // Asks its thread to quit once what is queued has run, and waits up to quitBudget for it to
    // end; a thread still held in a call to a hung server is left to end on its own, with what
    // it shares.
    explicit SoundThread(std::chrono::milliseconds quitBudget = std::chrono::milliseconds(2000));
    ~SoundThread();
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;
    // As CallWithin below, on this thread.
    bool CallWithin(std::chrono::milliseconds budget, std::function<void()> call,
                    std::function<void()> undo, const std::function<void()>& dropped = {});
    void Post(std::function<void()> job);
    void Pause(std::chrono::milliseconds pause, const std::function<bool()>& cut);
    void Wake();
    // Whether its thread has ended (after a quit).
    bool Ended() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds quitBudget_;
};
// The program's sound thread, which the free functions above use: made at its first use and
// left running to the process's end, as a call may be held in a hung server then.
SoundThread& ProcessSoundThread();
