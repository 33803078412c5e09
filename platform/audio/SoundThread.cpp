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

class SoundThread {
  public:
    SoundThread() {
        std::thread([this] { Run(); }).detach();
    }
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
        changed_.wait_for(lock, pause, [&] { return cut() || !queue_.empty(); });
    }
    void Wake() {
        std::lock_guard lock(lock_);
        changed_.notify_all();
    }

  private:
    [[noreturn]] void Run() {
        for (;;) {
            std::shared_ptr<SoundRequest> r = Next();
            r->call();
            std::unique_lock lock(lock_);
            r->done = true;
            changed_.notify_all();
            if (!r->abandoned) continue;
            lock.unlock();
            if (r->undo) r->undo();
        }
    }
    // The next request; one given up before it began has left the queue.
    std::shared_ptr<SoundRequest> Next() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return !queue_.empty(); });
        std::shared_ptr<SoundRequest> r = queue_.front();
        queue_.pop_front();
        return r;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<SoundRequest>> queue_;
};

SoundThread& TheSoundThread() {
    // Made once and never ended: it may be waiting in a hung server as the process ends.
    static SoundThread* thread = new SoundThread; // NOLINT(cppcoreguidelines-owning-memory)
    return *thread;
}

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
    auto r = std::make_shared<SoundRequest>();
    r->call = std::move(call);
    r->undo = std::move(undo);
    SoundThread::Answer answer = TheSoundThread().Call(r, SoundDeadline(budget));
    if (answer == SoundThread::Answer::Dropped && dropped) dropped();
    return answer == SoundThread::Answer::Ran;
}

void SoundPost(std::function<void()> job) {
    auto r = std::make_shared<SoundRequest>();
    r->call = std::move(job);
    TheSoundThread().Post(r);
}

void SoundPause(std::chrono::milliseconds pause, const std::function<bool()>& cut) {
    TheSoundThread().Pause(pause, cut);
}

void WakeSoundPause() {
    TheSoundThread().Wake();
}
