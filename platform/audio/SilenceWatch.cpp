// The running clock: the steady clock less the time the process was not running.
#include "SilenceWatch.h"

#include <algorithm>
#include <chrono>

RunningClock::RunningClock(Source steady, bool ticking)
    : steady_(std::move(steady)), lastTick_(steady_()) {
    if (ticking) ticker_ = std::thread([this] { TickEveryPeriod(); });
}

RunningClock::~RunningClock() {
    {
        std::lock_guard guard(lock_);
        quitting_ = true;
    }
    quit_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

int64_t RunningClock::Now() {
    std::lock_guard guard(lock_);
    return running_ + Step(steady_());
}

void RunningClock::Tick() {
    std::lock_guard guard(lock_);
    int64_t now = steady_();
    running_ += Step(now);
    lastTick_ = std::max(lastTick_, now);
}

// A reading taken before a tick and the tick itself both count at most kLongestStep from the last
// tick, so that neither order of waking makes the clock go back or count a stall.
int64_t RunningClock::Step(int64_t now) const {
    return std::clamp<int64_t>(now - lastTick_, 0, kLongestStep);
}

void RunningClock::TickEveryPeriod() {
    std::unique_lock guard(lock_);
    while (
        !quit_.wait_for(guard, std::chrono::nanoseconds(kPeriod), [this] { return quitting_; })) {
        guard.unlock();
        Tick();
        guard.lock();
    }
}

int64_t RunningNanoseconds() {
    static RunningClock* clock = new RunningClock; // NOLINT(cppcoreguidelines-owning-memory)
    return clock->Now();
}
