// The running clock: the steady clock less the time the process was not running.
#include "SilenceWatch.h"
#include "PortAudioLib.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {
// Ticks every kPeriod; a gap between two ticks longer than kLongestStep was a stall, and counts
// as kLongestStep.
class RunningClock {
  public:
    RunningClock() {
        std::thread([this] { Tick(); }).detach();
    }
    int64_t Now() {
        std::lock_guard guard(lock_);
        return running_ + Step(SteadyNanoseconds());
    }

  private:
    static constexpr int64_t kPeriod = 100'000'000, kLongestStep = 300'000'000;
    int64_t Step(int64_t now) const {
        return std::clamp<int64_t>(now - lastTick_, 0, kLongestStep);
    }
    [[noreturn]] void Tick() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(kPeriod));
            std::lock_guard guard(lock_);
            int64_t now = SteadyNanoseconds();
            running_ += Step(now);
            lastTick_ = now;
        }
    }
    std::mutex lock_;
    int64_t running_ = 0, lastTick_ = SteadyNanoseconds();
};
} // namespace

int64_t RunningNanoseconds() {
    // Made once and never ended: its thread ticks for the life of the process.
    static RunningClock* clock = new RunningClock; // NOLINT(cppcoreguidelines-owning-memory)
    return clock->Now();
}
