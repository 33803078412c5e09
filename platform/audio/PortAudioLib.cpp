// PortAudio's initialisation, held for the life of the process; the log of its calls; the
// filter that keeps its reports off standard error.
#include "PortAudioLib.h"

#include "ServerLoop.h"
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
#include <utility>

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

// Standard error as the libraries reach it: lines of theirs are dropped, any other (Sonmara's
// own, the toolkit's) goes to the descriptor as it comes, a piece as soon as it cannot begin a
// library line. Each thread's line is its own, so pieces of a library line never take another
// thread's line with them. Writes that bypass the stream (the sanitizers', the C library's last
// words) are untouched.
class LibraryLineFilter {
  public:
    static ssize_t Write(const char* data, size_t size) {
        Line& line = ThisThreadsLine();
        for (std::string_view rest(data, size); !rest.empty();) {
            size_t end = rest.find('\n');
            std::string_view piece =
                rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
            rest.remove_prefix(piece.size());
            line.Take(piece);
            if (piece.back() != '\n') continue;
            bool dropped = line.fate == Line::Fate::Dropped;
            line = Line();
            line.afterLibraryLine = dropped;
        }
        return ssize_t(size);
    }

  private:
    // A line as its thread writes it: undecided while it may still begin as a library's line.
    // An empty line right behind a library's line is its own second end of line (ALSA's, for a
    // message that ends with one).
    struct Line {
        enum class Fate { Undecided, Passes, Dropped } fate = Fate::Undecided;
        std::string held;
        bool afterLibraryLine = false;
        void Take(std::string_view piece) {
            if (std::exchange(afterLibraryLine, false) && piece == "\n") return;
            if (fate == Fate::Passes) return Out(piece);
            if (fate == Fate::Dropped) return;
            held.append(piece);
            fate = FateOf(held, held.back() == '\n');
            if (fate == Fate::Passes) Out(held);
            if (fate != Fate::Undecided) held.clear();
        }
    };
    static Line::Fate FateOf(std::string_view start, bool whole) {
        bool maybe = false;
        for (std::string_view prefix : kLibraryLines) {
            if (start.starts_with(prefix)) return Line::Fate::Dropped;
            maybe = maybe || prefix.starts_with(start);
        }
        return maybe && !whole ? Line::Fate::Undecided : Line::Fate::Passes;
    }
    static Line& ThisThreadsLine() {
        thread_local Line line;
        return line;
    }
    static void Out(std::string_view text) {
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
};

void FilterLibraryLines() {
    cookie_io_functions_t calls{};
    calls.write = [](void*, const char* data, size_t size) {
        return LibraryLineFilter::Write(data, size);
    };
    // Never closed: the C library flushes the stream after the program's own objects are gone.
    FILE* stream = fopencookie(nullptr, "w", calls);
    if (!stream) return;
    // Unbuffered: each call's text reaches the filter at once, on the thread that wrote it.
    setvbuf(stream, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = stream; // the C library's own, read by every library that reports there
}
} // namespace

void QuietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, FilterLibraryLines);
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
    if (started) Pa_Terminate();
    started = Pa_Initialize() == paNoError;
    if (started && !ok_) ++users;
    if (!started && ok_) --users;
    ok_ = started;
    return ok_;
}

void StartSoundLibraryEarly() {
    ServerConnection::Get().Begin();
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
