// A flush of a file's written data to the disk on a thread of its own, for a writer that must
// not wait for the disk (a take, which keeps its header's sizes behind what is on the disk).
#pragma once

#include <atomic>
#include <optional>
#include <thread>

class BackgroundFlush {
  public:
    BackgroundFlush() = default;
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;
    ~BackgroundFlush() { Wait(); }
    // Starts flushing what was written to handle so far; false, starting nothing, while the
    // last flush is still under way. The handle must stay open until the flush has ended.
    bool Start(int handle);
    bool Running() const { return state_.load() == State::Running; }
    // The outcome of the flush that ended since the last call: whether it succeeded; nullopt
    // while one is under way or none has ended since.
    std::optional<bool> TakeOutcome();
    // Waits for a flush under way to end; its outcome is then taken as TakeOutcome takes it.
    std::optional<bool> Wait();

  private:
    enum class State { Idle, Running, Succeeded, Failed };
    std::thread thread_;
    std::atomic<State> state_{State::Idle};
};
