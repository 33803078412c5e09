// Notices a stream that has gone quiet: a device unplugged, a sound server gone or hung.
#pragma once

#include <atomic>
#include <cstdint>

// A clock (ns) that runs only while this process runs: a process held off the CPU (stopped,
// swapped out, its virtual machine paused) sees at most a few hundred milliseconds pass for the
// whole stall. Silence of a stream is measured on it, since the process heard nothing while it
// was not running, and neither did its device's callbacks.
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
