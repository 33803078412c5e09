// PortAudio's initialisation, held for the life of the process, and the lock around its calls.
#include "PortAudioLib.h"

#include "SoundCalls.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <portaudio.h>
#include <thread>
#include <unistd.h>

namespace {
std::mutex libraryLock;
// Under libraryLock.
bool started = false;
// The holders; decremented without the lock, so that letting go never waits on a hung call.
std::atomic<int> users{0};

// The last calls made under the lock, for the tests that check no two overlapped.
constexpr int kLogSlots = 4096;
std::array<SoundCallRecord, kLogSlots> callLog;
std::atomic<int> callCount{0};
// Separate from libraryLock, so SoundLibraryCalls can read the log while a library call hangs.
std::mutex logLock;

// Ends the library with the process, unless a call hung in a sound server still holds it.
struct LibraryEnd {
    ~LibraryEnd() {
        // Only tries the lock: waiting for a hung call here would keep the process from exiting.
        if (!libraryLock.try_lock()) return;
        if (started && users == 0) {
            QuietStandardError quiet;
            Pa_Terminate();
            started = false;
        }
        libraryLock.unlock();
    }
} libraryEnd;
} // namespace

QuietStandardError::QuietStandardError() {
    // Flushed before the switch, so text already buffered still reaches the real stderr.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

QuietStandardError::~QuietStandardError() {
    // Flushed while stderr still points at /dev/null, so text buffered meanwhile is dropped with
    // the rest.
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SoundLibraryCall::SoundLibraryCall(const char* what) {
    // Taken before logLock and held until the destructor. The start time is read afterwards, so a
    // record leaves out the wait for the lock.
    libraryLock.lock();
    std::lock_guard guard(logLock);
    int n = callCount.load();
    slot_ = n % kLogSlots;
    callLog[size_t(slot_)] = {what, std::hash<std::thread::id>()(std::this_thread::get_id()),
                              SteadyNanoseconds(), 0};
    callCount.store(n + 1);
}

SoundLibraryCall::~SoundLibraryCall() {
    {
        std::lock_guard guard(logLock);
        // Until this is set, End is 0 and marks a call still running. The slot cannot be reused
        // meanwhile, since adding a record needs libraryLock.
        callLog[size_t(slot_)].End = SteadyNanoseconds();
    }
    libraryLock.unlock();
}

void SoundLibraryCall::Rename(const char* what) {
    std::lock_guard guard(logLock);
    callLog[size_t(slot_)].What = what;
}

std::vector<SoundCallRecord> SoundLibraryCalls() {
    std::lock_guard guard(logLock);
    int n = callCount.load();
    std::vector<SoundCallRecord> calls;
    // Oldest first: with n = 5000 it copies calls 904 to 4999, and call 4096 comes from slot 0.
    for (int i = std::max(0, n - kLogSlots); i < n; ++i)
        calls.push_back(callLog[size_t(i % kLogSlots)]);
    return calls;
}

PortAudioUse::PortAudioUse() {
    SoundLibraryCall call("hold the sound library");
    if (!started) {
        call.Rename("start the sound library");
        QuietStandardError quiet;
        // A failed start leaves started false, so the next holder tries again.
        started = Pa_Initialize() == paNoError;
    }
    if (!started) return;
    ++users;
    ok_ = true;
}

PortAudioUse::~PortAudioUse() {
    if (ok_) --users;
}

bool PortAudioUse::Restart() {
    SoundLibraryCall call("start the sound library afresh");
    // The allowance of 1 is this object's own hold. With any other holder the library stays up,
    // because terminating it would close their streams too.
    if (users > (ok_ ? 1 : 0)) return ok_;
    QuietStandardError quiet;
    if (started) Pa_Terminate();
    started = Pa_Initialize() == paNoError;
    // Keeps users in step with ok_: a holder whose first start failed is counted now, and one
    // whose restart failed is dropped, so the destructor never decrements twice.
    if (started && !ok_) ++users;
    if (!started && ok_) --users;
    ok_ = started;
    return ok_;
}

bool CallWithin(std::chrono::milliseconds budget, std::function<void()> call,
                std::function<void()> undo) {
    struct State {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false, abandoned = false; // under lock: one of them decides
    };
    // Shared with the detached thread, which may outlive this function after a timeout. What the
    // callables capture must likewise last until they finish.
    auto state = std::make_shared<State>();
    std::thread([state, call = std::move(call), undo = std::move(undo)] {
        call();
        std::lock_guard guard(state->lock);
        // A late call is undone on its own thread, with the state's lock held.
        if (state->abandoned) return undo();
        state->done = true;
        state->finished.notify_all();
    }).detach();
    std::unique_lock wait(state->lock);
    if (state->finished.wait_for(wait, budget, [&] { return state->done; })) return true;
    // The lock is held again after the wait, so the thread either set done before this or will see
    // abandoned and run undo. After false, the caller must leave the call's results alone.
    state->abandoned = true;
    return false;
}

PaStreamParameters PcmStreamParameters(PaDeviceIndex device, int channels, int bitsPerSample,
                                       double latencySeconds) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = channels;
    // Eight-bit samples are unsigned; every other depth is passed as 16-bit signed, so callers
    // must rule out other depths first.
    p.sampleFormat = bitsPerSample == 8 ? paUInt8 : paInt16;
    p.suggestedLatency = latencySeconds;
    return p;
}
