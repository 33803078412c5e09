// Notices a stream that has gone quiet: a device unplugged, a sound server gone or hung.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The steady clock in nanoseconds, for the stream watchdogs and the call log.
int64_t SteadyNanoseconds();

// A clock (ns) that runs only while this process runs: a process held off the CPU (stopped,
// swapped out, its virtual machine paused) sees at most kLongestStep pass for the whole stall,
// whichever of its threads wakes first, and the clock never goes back. Silence of a stream is
// measured on it, since the process heard nothing while it was not running, and neither did
// its device's callbacks.
class RunningClock {
  public:
    using Source = std::function<int64_t()>; // a steady clock, ns
    static constexpr int64_t kPeriod = 100'000'000, kLongestStep = 300'000'000;
    // Ticks every kPeriod on a thread of its own; with ticking false, its owner calls Tick.
    explicit RunningClock(Source steady = SteadyNanoseconds, bool ticking = true);
    // Asks its thread to quit and joins it (within one period).
    ~RunningClock();
    RunningClock(const RunningClock&) = delete;
    RunningClock& operator=(const RunningClock&) = delete;
    int64_t Now();
    // Counts the time since the last tick, up to kLongestStep: a longer gap was a stall.
    void Tick();

  private:
    int64_t Step(int64_t now) const;
    void TickEveryPeriod();
    Source steady_;
    std::mutex lock_;
    std::condition_variable quit_;
    bool quitting_ = false;
    int64_t running_ = 0, lastTick_ = 0;
    std::thread ticker_;
};

// The process's running clock (made at its first use, and left running to the process's end:
// the sound library's threads may read it until then).
int64_t RunningNanoseconds();

class SilenceWatch {
  public:
    // From the stream's thread, each time it delivers or asks for data, and from its user as the
    // stream starts; never waits.
    void Heard() { heard_.fetch_add(1, std::memory_order_relaxed); }

    // From one watching thread: whether the stream has been quiet for more than limit, by the
    // running clock (now: RunningNanoseconds()).
    bool QuietFor(int64_t limit, int64_t now) {
        uint64_t heard = heard_.load(std::memory_order_relaxed);
        if (heard != seen_ || quietSince_ < 0) {
            seen_ = heard;
            quietSince_ = now;
        }
        return now - quietSince_ > limit;
    }

  private:
    std::atomic<uint64_t> heard_{0};
    // The watching thread's own.
    uint64_t seen_ = 0;
    int64_t quietSince_ = -1;
};
