// Wave-in over the sound library's capture or an installed capture driver. The audio thread only
// copies into the buffer at the head of the queue and hands finished buffers to a helper thread
// through a lock-free ring; the helper thread posts the completion messages.
#include "MMSystem.h"
#include "Installed.h"
#include "PortAudioLib.h"
#include "SampleFormat.h"
#include "SilenceWatch.h"
#include "SoundMessages.h"
#include "SpscRing.h"
#include "SysUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace {
// Capture buffer headers from one writer thread (Push) to one reader thread (Front, Pop), oldest
// first, under SpscRing's contract.
class HeaderRing {
  public:
    bool Push(WAVEHDR* h) { return ring_.Write(&h, 1) == 1; }
    WAVEHDR* Front() const {
        WAVEHDR* h = nullptr;
        return ring_.Peek(h) ? h : nullptr;
    }
    void Pop() { ring_.Drop(1); }
    bool Empty() const { return Front() == nullptr; }

  private:
    SpscRing<WAVEHDR*> ring_{64};
};

// What the device captured while no buffer was queued, oldest first, until buffers come back.
// Only the capture thread touches it while capture runs; the UI thread once Halt has returned.
class CaptureBacklog {
  public:
    void Reserve(int64_t bytes) {
        data_.assign(size_t(bytes), 0);
        start_ = size_ = 0;
    }
    int64_t Size() const { return size_; }
    void Clear() { start_ = size_ = 0; }
    // Appends n bytes (zeros where src is null); false when they do not all fit, after
    // appending those that do: what came before the overflow is kept.
    bool Append(const uint8_t* src, int64_t n) {
        bool fits = size_ + n <= Capacity();
        n = std::min(n, Capacity() - size_);
        for (int64_t done = 0; done < n;) {
            int64_t at = (start_ + size_) % Capacity(), part = std::min(n - done, Capacity() - at);
            if (src)
                std::memcpy(data_.data() + at, src + done, size_t(part));
            else
                std::memset(data_.data() + at, 0, size_t(part));
            done += part, size_ += part;
        }
        return fits;
    }
    // Moves up to n bytes from the front to out; returns how many.
    int64_t Take(uint8_t* out, int64_t n) {
        n = std::min(n, size_);
        for (int64_t done = 0; done < n;) {
            int64_t part = std::min(n - done, Capacity() - start_);
            std::memcpy(out + done, data_.data() + start_, size_t(part));
            done += part, size_ -= part, start_ = (start_ + part) % Capacity();
        }
        return n;
    }

  private:
    int64_t Capacity() const { return int64_t(data_.size()); }
    std::vector<uint8_t> data_;
    int64_t start_ = 0, size_ = 0;
};

// Input the sound server dropped before the capture got it (its buffer overran while the
// process was stopped), as the time the stream has run against the frames it delivered: the
// server hands over what it kept in one burst when the process goes on, and the rest is the
// shortfall. Callbacks that come late, and a device clock that drifts from the system's, stay
// within the allowance.
class StreamClock {
  public:
    void Start(int rate) {
        rate_ = rate;
        firstNs_ = -1;
        delivered_ = 0;
    }
    // Frames delivered now; the frames missed so far.
    int64_t Delivered(int64_t frames) {
        int64_t now = SteadyNanoseconds();
        if (firstNs_ < 0 || rate_ <= 0) {
            firstNs_ = now;
            return 0;
        }
        delivered_ += frames;
        double seconds = double(now - firstNs_) * 1e-9;
        double shortfall = seconds - double(delivered_) / rate_;
        double allowance = kAllowanceSeconds + kAllowanceOfLength * seconds;
        return shortfall > allowance ? std::llround(shortfall * rate_) : 0;
    }

  private:
    static constexpr double kAllowanceSeconds = 0.25, kAllowanceOfLength = 0.0002;
    int rate_ = 0;
    int64_t firstNs_ = -1, delivered_ = 0;
};

bool PlainPcm(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
           (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) && f->nSamplesPerSec >= 1000 &&
           f->nSamplesPerSec <= 192000;
}

} // namespace

// One open wave-in device. Threads: the UI thread queues buffers and opens, starts, stops and
// closes; the capture thread (PortAudio's callback, or an installed back end's) fills the
// buffer at the head of `queued` and moves full ones to `done`; the helper thread posts their
// completion messages. Each ring has one writer and one reader (see HeaderRing). Once Halt has
// returned, the capture thread is gone, so the UI thread may complete the buffers itself.
struct WaveInDevice final : CaptureSink {
    WAVEFORMATEX format{};
    const WAVEFORMATEX& Format() const override { return format; }
    void Ended() override {
        if (running) Stopped(WIM_DEVICE_STOPPED);
    }
    HWND window = nullptr;
    int frameBytes = 1;
    // 64 slots: more than the 8 buffers a recorder queues, so a push never finds the ring full.
    HeaderRing queued; // UI thread -> capture thread
    HeaderRing done;   // capture thread -> helper thread
    std::counting_semaphore<1024> doneSignal{0};
    std::atomic<bool> running{false};
    // Taken by Deliver without waiting and by the window to detach or attach the capture.
    std::mutex deliverGate;
    bool detached = true; // under deliverGate
    std::atomic<bool> helperStop{false};
    std::atomic<uint64_t> framesCaptured{0};
    std::atomic<int64_t> framesMissed{0};
    StreamClock streamClock; // the capture thread's
    std::thread helper;
    std::unique_ptr<CaptureBackEnd> backEnd;

    int SampleBytes() const { return format.wBitsPerSample / 8; }

    CaptureBacklog backlog;
    std::atomic<intptr_t> stopReason{0};
    std::atomic<bool> stopPosted{false};
    // Buffers completed, and their completions posted by the helper thread.
    std::atomic<uint64_t> completedCount{0}, postedCount{0};

    // Returns once the helper thread has posted every completion so far, and the stop notice if
    // there is one (or after ten seconds of a helper held up): for a back end that captures on
    // its user's own thread, and for a stop.
    void AwaitHandOver() override {
        std::unique_lock guard(handOverLock);
        handedOver.wait_for(guard, std::chrono::seconds(10), [this] { return HandedOver(); });
    }
    bool HandedOver() const {
        bool stopTold = stopReason.load() == 0 || stopPosted;
        return postedCount.load() == completedCount.load() && stopTold;
    }
    // From the helper thread, after it posted: wakes a wait for the hand-over. The lock orders
    // the wake after the waiter's look at the counts, so none is missed.
    void TellHandOver() {
        { std::lock_guard guard(handOverLock); }
        handedOver.notify_all();
    }
    std::mutex handOverLock;
    std::condition_variable handedOver;
    // Notices a device that stopped delivering without a word.
    SilenceWatch silence;

    // Fills the queued buffers in order: first from the backlog, then with the new frames; what
    // finds no buffer waits in the backlog.
    void Deliver(const uint8_t* src, int64_t frames) override {
        // Never waits: while the window detaches the capture, these frames go.
        std::unique_lock<std::mutex> gate(deliverGate, std::try_to_lock);
        if (!gate.owns_lock() || detached) return;
        framesCaptured.fetch_add(uint64_t(frames), std::memory_order_relaxed);
        if (backEnd->Watched())
            framesMissed.store(streamClock.Delivered(frames), std::memory_order_relaxed);
        silence.Heard();
        // After an overflow what the backlog holds still fills the buffers that come back.
        DrainBacklog();
        if (stopReason.load(std::memory_order_relaxed)) return;
        int64_t bytes = frames * frameBytes;
        if (backlog.Size() == 0) {
            int64_t copied = FillQueued(src, bytes);
            if (src) src += copied;
            bytes -= copied;
        }
        if (bytes > 0 && !backlog.Append(src, bytes)) Stopped(WIM_INPUT_LOST);
    }

    // Copies into the queued buffers, completing each one that fills; returns the bytes taken.
    int64_t FillQueued(const uint8_t* src, int64_t bytes) {
        int64_t copied = 0;
        while (copied < bytes) {
            WAVEHDR* h = queued.Front();
            if (!h) break;
            int64_t n = std::min(int64_t(h->dwBufferLength) - h->dwBytesRecorded, bytes - copied);
            if (src)
                std::memcpy(h->lpData + h->dwBytesRecorded, src + copied, size_t(n));
            else
                std::memset(h->lpData + h->dwBytesRecorded, 0, size_t(n));
            h->dwBytesRecorded += uint32_t(n);
            copied += n;
            if (h->dwBytesRecorded >= h->dwBufferLength) Complete(h);
        }
        return copied;
    }

    void DrainBacklog() {
        while (backlog.Size() > 0) {
            WAVEHDR* h = queued.Front();
            if (!h) return;
            int64_t room = int64_t(h->dwBufferLength) - h->dwBytesRecorded;
            h->dwBytesRecorded += uint32_t(
                backlog.Take(reinterpret_cast<uint8_t*>(h->lpData) + h->dwBytesRecorded, room));
            if (h->dwBytesRecorded >= h->dwBufferLength) Complete(h);
        }
    }

    // The capture ended by itself: the window hears of it once, after the buffers before it.
    void Stopped(intptr_t reason) {
        intptr_t none = 0;
        if (stopReason.compare_exchange_strong(none, reason)) doneSignal.release();
    }
    void PostStopped() {
        if (stopPosted) return;
        PostMessageA(window, MM_WIM_STOPPED, reinterpret_cast<uintptr_t>(this), stopReason.load());
        stopPosted = true;
    }

    void Complete(WAVEHDR* h) {
        queued.Pop();
        // When the buffer was handed back, for measuring the way to its user.
        h->reserved =
            static_cast<uintptr_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        completedCount.fetch_add(1);
        done.Push(h);
        doneSignal.release();
    }

    // Posts the completions; with a watched device it also notices one that has stopped
    // delivering while it runs (a sound server gone or hung, a device unplugged).
    void HelperLoop() {
        for (;;) {
            doneSignal.try_acquire_for(std::chrono::milliseconds(250));
            // Read before the completions: a stop is told after every buffer completed before it.
            bool stopped = stopReason.load() != 0;
            while (WAVEHDR* h = done.Front()) {
                done.Pop();
                PostMessageA(window, MM_WIM_DATA, reinterpret_cast<uintptr_t>(this),
                             reinterpret_cast<intptr_t>(h));
                postedCount.fetch_add(1);
            }
            if (helperStop) return TellHandOver();
            if (running && backEnd->Watched() && Silent() && !RunsInTheServer())
                Stopped(WIM_DEVICE_STOPPED);
            if (stopped) PostStopped();
            TellHandOver();
        }
    }

    // Nothing delivered for kSilentSeconds of the process's running time while capture runs.
    static constexpr int64_t kSilentSeconds = 3;
    bool Silent() { return silence.QuietFor(kSilentSeconds * 1000000000, RunningNanoseconds()); }
    // A silent stream the server still lists as running lost no device: only the process's
    // audio threads are held up, and what the server keeps meanwhile comes when they go on.
    bool RunsInTheServer() { return backEnd->RunsInTheServer(kListedWithinNanoseconds); }
    static constexpr int64_t kListedWithinNanoseconds = 1'500'000'000;

    // Once it returns no Deliver touches the buffers or the backlog, whether or not the back
    // end's stream has stopped yet.
    void HaltCapture() {
        if (!running.exchange(false)) return;
        backEnd->Halt();
        std::lock_guard<std::mutex> gate(deliverGate);
        detached = true;
    }
};

namespace {
Installed<CaptureDriver> captureDriver(&SoundLibraryCaptureDriver());
} // namespace

CaptureDriver& CurrentCaptureDriver() {
    return captureDriver.Get();
}

void UseCaptureDriver(CaptureDriver* driver) {
    captureDriver.Use(driver);
}

unsigned waveInGetNumDevs() {
    return CurrentCaptureDriver().DeviceCount();
}

static MMRESULT QueryFormat(unsigned deviceId, const WAVEFORMATEX* f) {
    return PlainPcm(f) ? CurrentCaptureDriver().Query(deviceId, *f) : WAVERR_BADFORMAT;
}

MMRESULT waveInOpen(HWAVEIN* handle, unsigned deviceId, const WAVEFORMATEX* format,
                    uintptr_t callback, uintptr_t, unsigned flags) {
    if (MMRESULT q = QueryFormat(deviceId, format)) return q;
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (!handle) return MMSYSERR_INVALPARAM;
    auto d = std::make_unique<WaveInDevice>();
    d->format = *format;
    d->frameBytes = FrameBytesOf(format->nChannels, format->wBitsPerSample);
    d->backlog.Reserve(int64_t(kCaptureBacklogSeconds) * format->nSamplesPerSec * d->frameBytes);
    d->window = (flags & CALLBACK_WINDOW) ? reinterpret_cast<HWND>(callback) : nullptr;
    d->backEnd = CurrentCaptureDriver().MakeBackEnd(deviceId);
    if (MMRESULT r = d->backEnd->Open(*d, deviceId)) return r;
    d->helper = std::thread([dev = d.get()] { dev->HelperLoop(); });
    *handle = d.release();
    PostMessageA((*handle)->window, MM_WIM_OPEN, reinterpret_cast<uintptr_t>(*handle), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* hdr, unsigned) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!hdr || !hdr->lpData) return MMSYSERR_INVALPARAM;
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* hdr, unsigned) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* hdr, unsigned) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!hdr) return MMSYSERR_INVALPARAM;
    if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    hdr->dwBytesRecorded = 0;
    return h->queued.Push(hdr) ? MMSYSERR_NOERROR : MMSYSERR_NOMEM;
}

MMRESULT waveInStart(HWAVEIN h) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (h->running) return MMSYSERR_NOERROR;
    h->silence.Heard();
    {
        std::lock_guard<std::mutex> gate(h->deliverGate);
        // What the stream brought while detached was dropped here, not missed by its server.
        h->streamClock.Start(int(h->format.nSamplesPerSec));
        h->detached = false;
    }
    h->running = true;
    MMRESULT r = h->backEnd->Start();
    if (r != MMSYSERR_NOERROR) h->HaltCapture();
    return r;
}

MMRESULT waveInStop(HWAVEIN h) {
    if (!h) return MMSYSERR_INVALHANDLE;
    h->HaltCapture();
    // What waits in the backlog goes into the queued buffers; the buffer being filled comes
    // back with the bytes recorded so far.
    h->DrainBacklog();
    if (WAVEHDR* head = h->queued.Front(); head && head->dwBytesRecorded > 0) h->Complete(head);
    // Their completions are posted before it returns.
    h->AwaitHandOver();
    return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN h) {
    if (!h) return MMSYSERR_INVALHANDLE;
    h->HaltCapture();
    while (WAVEHDR* head = h->queued.Front())
        h->Complete(head);
    h->backlog.Clear();
    h->framesCaptured = 0;
    h->AwaitHandOver();
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN h) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!h->queued.Empty()) return WAVERR_STILLPLAYING;
    h->HaltCapture();
    h->helperStop = true;
    h->doneSignal.release();
    h->helper.join();
    PostMessageA(h->window, MM_WIM_CLOSE, reinterpret_cast<uintptr_t>(h), 0);
    if (h->backEnd->ClosesInBackground()) {
        // The stream calls back into the device until it is closed: the two go together, on the
        // sound thread, so that a sound server that does not answer never holds up the window.
        SoundPost([h] {
            h->backEnd->Close();
            delete h; // NOLINT(cppcoreguidelines-owning-memory): the handle waveInOpen made
        });
        return MMSYSERR_NOERROR;
    }
    h->backEnd->Close();
    delete h; // NOLINT(cppcoreguidelines-owning-memory): the handle waveInOpen made
    return MMSYSERR_NOERROR;
}

double waveInGetLatency(HWAVEIN h) {
    return h ? h->backEnd->Latency() : 0;
}

int waveInGetInputMoves(HWAVEIN h) {
    return h ? h->backEnd->InputMoves() : 0;
}

int64_t waveInGetFramesMissed(HWAVEIN h) {
    return h ? h->framesMissed.load() : 0;
}

MMRESULT waveInGetPosition(HWAVEIN h, MMTIME* time, unsigned) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (!time) return MMSYSERR_INVALPARAM;
    time->wType = TIME_SAMPLES;
    time->u.sample = static_cast<uint32_t>(h->framesCaptured.load());
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, unsigned size) {
    const char* found = CaptureResultText(code);
    if (!found) return MMSYSERR_BADERRNUM;
    if (!text || size == 0) return MMSYSERR_INVALPARAM;
    std::strncpy(text, found, size - 1);
    text[size - 1] = '\0';
    return MMSYSERR_NOERROR;
}
