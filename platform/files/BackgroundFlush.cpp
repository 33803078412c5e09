// The background flush: one thread per flush, joined when its outcome is taken.
#include "BackgroundFlush.h"

#include "SysUtils.h"

bool BackgroundFlush::Start(int handle) {
    if (Running()) return false;
    // An untaken outcome leaves the ended thread joinable, and assigning over a joinable
    // std::thread terminates the program.
    if (thread_.joinable()) thread_.join();
    // Set before the thread starts, or it could overwrite a quick flush's outcome.
    state_ = State::Running;
    thread_ = std::thread(
        [this, handle] { state_ = FileFlush(handle) ? State::Succeeded : State::Failed; });
    return true;
}

std::optional<bool> BackgroundFlush::TakeOutcome() {
    State ended = state_.load();
    if (ended != State::Succeeded && ended != State::Failed) return std::nullopt;
    if (thread_.joinable()) thread_.join();
    state_ = State::Idle;
    return ended == State::Succeeded;
}

std::optional<bool> BackgroundFlush::Wait() {
    if (thread_.joinable()) thread_.join();
    // After the join, nullopt can only mean that no outcome was pending.
    return TakeOutcome();
}
