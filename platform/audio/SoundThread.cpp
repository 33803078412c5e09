// The sound thread and the deadlines of the window's waits for it.
#include "SoundThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// What the window hands the sound thread; done and abandoned under the thread's lock.
struct SoundRequest {
    std::function<void()> call, undo;
    bool done = false, abandoned = false;
};
} // namespace

// What the owner and its thread share: the thread keeps it alive when it outlives its owner.
struct SoundThread::Shared {
    enum class Answer { Ran, Dropped, Abandoned };
    // Queues the request and waits for it until the deadline. One not begun by then leaves the
    // queue and never runs (Dropped); one under way is abandoned to its undo.
    Answer Call(const std::shared_ptr<SoundRequest>& r,
                std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(lock_);
        queue_.push_back(r);
        changed_.notify_all();
        if (changed_.wait_until(lock, until, [&] { return r->done; })) return Answer::Ran;
        auto queued = std::find(queue_.begin(), queue_.end(), r);
        if (queued != queue_.end()) {
            queue_.erase(queued);
            return Answer::Dropped;
        }
        r->abandoned = true;
        return Answer::Abandoned;
    }
    void Post(const std::shared_ptr<SoundRequest>& r) {
        std::lock_guard lock(lock_);
        queue_.push_back(r);
        changed_.notify_all();
    }
    void Pause(std::chrono::milliseconds pause, const std::function<bool()>& cut) {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, pause, [&] { return cut() || !queue_.empty() || quit_; });
    }
    void Wake() {
        std::lock_guard lock(lock_);
        changed_.notify_all();
    }
    void Run() {
        while (std::shared_ptr<SoundRequest> r = Next()) {
            r->call();
            std::unique_lock lock(lock_);
            r->done = true;
            changed_.notify_all();
            if (!r->abandoned) continue;
            lock.unlock();
            if (r->undo) r->undo();
        }
        std::lock_guard lock(lock_);
        ended_ = true;
        changed_.notify_all();
    }
    // Quits once the queue is empty; true when the thread ended within the budget.
    bool Quit(std::chrono::milliseconds budget) {
        std::unique_lock lock(lock_);
        quit_ = true;
        changed_.notify_all();
        return changed_.wait_for(lock, budget, [&] { return ended_; });
    }
    bool Ended() {
        std::lock_guard lock(lock_);
        return ended_;
    }

  private:
    // The next request, or none once a quit was asked and the queue is empty; one given up
    // before it began has left the queue.
    std::shared_ptr<SoundRequest> Next() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return !queue_.empty() || quit_; });
        if (queue_.empty()) return nullptr;
        std::shared_ptr<SoundRequest> r = queue_.front();
        queue_.pop_front();
        return r;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<SoundRequest>> queue_;
    bool quit_ = false, ended_ = false;
};

SoundThread::SoundThread(std::chrono::milliseconds quitBudget)
    : shared_(std::make_shared<Shared>()), quitBudget_(quitBudget) {
    // Detached: it ends on its own after a quit, holding what it shares until then.
    std::thread([shared = shared_] { shared->Run(); }).detach();
}

SoundThread::~SoundThread() {
    shared_->Quit(quitBudget_);
}

bool SoundThread::Ended() const {
    return shared_->Ended();
}

bool SoundThread::CallWithin(std::chrono::milliseconds budget, std::function<void()> call,
                             std::function<void()> undo, const std::function<void()>& dropped) {
    auto r = std::make_shared<SoundRequest>();
    r->call = std::move(call);
    r->undo = std::move(undo);
    Shared::Answer answer = shared_->Call(r, SoundDeadline(budget));
    if (answer == Shared::Answer::Dropped && dropped) dropped();
    return answer == Shared::Answer::Ran;
}

void SoundThread::Post(std::function<void()> job) {
    auto r = std::make_shared<SoundRequest>();
    r->call = std::move(job);
    shared_->Post(r);
}

void SoundThread::Pause(std::chrono::milliseconds pause, const std::function<bool()>& cut) {
    shared_->Pause(pause, cut);
}

void SoundThread::Wake() {
    shared_->Wake();
}

SoundThread& ProcessSoundThread() {
    static SoundThread* thread = new SoundThread; // NOLINT(cppcoreguidelines-owning-memory)
    return *thread;
}

namespace {
thread_local SoundAction* currentAction = nullptr;
thread_local std::chrono::steady_clock::time_point actionDeadline;
} // namespace

SoundAction::SoundAction() : outer_(currentAction) {
    if (!outer_) actionDeadline = std::chrono::steady_clock::now() + kSoundWindowBudget;
    currentAction = this;
}

SoundAction::~SoundAction() {
    currentAction = outer_;
}

std::chrono::steady_clock::time_point SoundDeadline(std::chrono::milliseconds budget) {
    auto until = std::chrono::steady_clock::now() + budget;
    return currentAction ? std::min(until, actionDeadline) : until;
}

bool CallWithin(std::chrono::milliseconds budget, std::function<void()> call,
                std::function<void()> undo, const std::function<void()>& dropped) {
    return ProcessSoundThread().CallWithin(budget, std::move(call), std::move(undo), dropped);
}

void SoundPost(std::function<void()> job) {
    ProcessSoundThread().Post(std::move(job));
}

void SoundPause(std::chrono::milliseconds pause, const std::function<bool()>& cut) {
    ProcessSoundThread().Pause(pause, cut);
}

void WakeSoundPause() {
    ProcessSoundThread().Wake();
}
