// PortAudio's initialisation, held for the life of the process; the log of its calls; the
// filter that keeps its reports off standard error.
#include "PortAudioLib.h"

#include "SoundCalls.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <portaudio.h>
#include <string>
#include <string_view>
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
std::mutex logLock;

// Ends the library with the process, unless a call hung in a sound server still holds it.
struct LibraryEnd {
    ~LibraryEnd() {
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

namespace {
// What the sound libraries print of their own: PortAudio's failed checks and restarts, ALSA's
// reports (an underrun, a server gone), JACK's attempts at a server that is not there.
constexpr std::string_view kLibraryLines[] = {
    "Expression '", "ALSA lib ",   "PaAlsa",
    "PaUnixThread", "AlsaRestart", "Cannot connect to server",
    "jack server",  "JackShm",
};

// Standard error as the libraries reach it, a line at a time: lines of theirs are dropped, any
// other (Sonmara's own, the toolkit's) goes to the descriptor as it came. Writes that bypass
// the stream (the sanitizers', the C library's last words) are untouched.
class LibraryLineFilter {
  public:
    ssize_t Write(const char* data, size_t size) {
        line_.append(data, size);
        for (size_t end; (end = line_.find('\n')) != std::string::npos; line_.erase(0, end + 1))
            Pass(std::string_view(line_).substr(0, end + 1));
        return ssize_t(size);
    }

  private:
    static void Pass(std::string_view line) {
        for (std::string_view prefix : kLibraryLines)
            if (line.starts_with(prefix)) return;
        for (size_t done = 0; done < line.size();) {
            ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
    std::string line_;
};

void FilterLibraryLines() {
    // Never ended: the C library flushes the stream after the program's own objects are gone.
    static auto* filter = new LibraryLineFilter; // NOLINT(cppcoreguidelines-owning-memory)
    cookie_io_functions_t calls{};
    calls.write = [](void* cookie, const char* data, size_t size) {
        return static_cast<LibraryLineFilter*>(cookie)->Write(data, size);
    };
    FILE* stream = fopencookie(filter, "w", calls);
    if (!stream) return;
    setvbuf(stream, nullptr, _IOLBF, 0);
    std::fflush(stderr);
    stderr = stream; // the C library's own, read by every library that reports there
}
} // namespace

void QuietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, FilterLibraryLines);
}

QuietStandardError::QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

QuietStandardError::~QuietStandardError() {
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
    for (int i = std::max(0, n - kLogSlots); i < n; ++i)
        calls.push_back(callLog[size_t(i % kLogSlots)]);
    return calls;
}

PortAudioUse::PortAudioUse() {
    QuietSoundLibraries();
    SoundLibraryCall call("hold the sound library");
    if (!started) {
        call.Rename("start the sound library");
        QuietStandardError quiet;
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
    if (users > (ok_ ? 1 : 0)) return ok_;
    QuietStandardError quiet;
    if (started) Pa_Terminate();
    started = Pa_Initialize() == paNoError;
    if (started && !ok_) ++users;
    if (!started && ok_) --users;
    ok_ = started;
    return ok_;
}

void StartSoundLibraryEarly() {
    SoundPost([] { PortAudioUse library; });
}

PaStreamParameters PcmStreamParameters(PaDeviceIndex device, int channels, int bitsPerSample,
                                       double latencySeconds) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = channels;
    p.sampleFormat = bitsPerSample == 8 ? paUInt8 : paInt16;
    p.suggestedLatency = latencySeconds;
    return p;
}
