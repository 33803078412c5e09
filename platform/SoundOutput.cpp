// Playback on the sound library's default output: a feeder thread keeps a ring ahead of the
// device's callback, and the callback publishes when each buffer will be heard.
#include "MPlayer.h"
#include "PlaybackOutput.h"
#include "PortAudioLib.h"
#include "SpscRing.h"
#include "SysUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <portaudio.h>
#include <thread>

namespace {
// Carries the bytes to play from the file to the sound device's callback. A feeder thread copies
// them from the mapped file into the ring ahead of the device, so the callback copies from
// memory only and never waits on the disk, a lock or the window.
// The ring's counts are bytes since the start of the range (SpscRing's contract).
class PlaybackRing {
  public:
    void Start(const uint8_t* source, int64_t bytes, int64_t ringBytes) {
        source_ = source;
        total_ = bytes;
        ring_.Reset(ringBytes);
        stop_ = false;
        Fill();
        feeder_ = std::thread([this] { Feed(); });
    }
    void Stop() {
        stop_ = true;
        if (feeder_.joinable()) feeder_.join();
    }
    ~PlaybackRing() { Stop(); }

    // Called by the device's callback: takes up to `want` bytes, returns how many it took.
    int64_t Take(uint8_t* out, int64_t want) { return ring_.Read(out, want); }
    int64_t Consumed() const { return ring_.ReadCount(); }

  private:
    // Tops the ring up from the file; false once the whole range is in.
    bool Fill() {
        int64_t at = ring_.WrittenCount();
        at += ring_.Write(source_ + at, total_ - at);
        return at < total_;
    }
    void Feed() {
        while (!stop_.load() && Fill())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const uint8_t* source_ = nullptr;
    int64_t total_ = 0;
    SpscRing<uint8_t> ring_; // the feeder writes, the callback reads
    std::atomic<bool> stop_{false};
    std::thread feeder_;
};

class SoundOutput final : public PlaybackOutput {
  public:
    void Start(const PlaybackRange& range) override {
        start = range.Start;
        end = range.End;
        anchorTime = 0;
        anchorByte = start;
        endTime = 0;
        StartDevice(range);
    }
    void Stop(bool drain) override { CloseStream(drain && stream && Cursor() >= end); }
    bool Release(std::optional<std::chrono::milliseconds> budget) override {
        return EndTail(budget);
    }
    ~SoundOutput() override {
        CloseStream();
        EndTail();
    }

  private:
    std::unique_ptr<PortAudioUse> library;
    PaStream* stream = nullptr;
    PlaybackRing ring;
    int64_t end = 0, start = 0;
    double latencySeconds = 0;

    // What the callback needs of the range's format.
    int streamFrameBytes = 1, streamRate = 44100;
    uint8_t silence = 0;
    int64_t leadBytes = 0; // silence still to come before the range
    static constexpr int kLeadMilliseconds = 100;
    std::thread drainer;
    // The next byte the device gets.
    int64_t Cursor() const { return start + ring.Consumed(); }

    // When the sound device will play each buffer: the byte that starts the newest buffer and
    // its time on the stream's clock, written by the audio thread under a sequence count (odd
    // while a write is under way).
    std::atomic<unsigned> anchorSeq{0};
    std::atomic<int64_t> anchorByte{0};
    std::atomic<double> anchorTime{0}, endTime{0};

    // The stream ended without our stop (its device or sound server went away), or stopped
    // asking for data while it runs: the playback is over.
    std::atomic<bool> streamEnded{false};
    std::atomic<int64_t> lastCallback{0}; // steady clock, ns
    static constexpr int64_t kSilentNanoseconds = 2'000'000'000;
    static void Finished(void* user) { static_cast<SoundOutput*>(user)->streamEnded = true; }
    bool StreamGone() const {
        return stream && (streamEnded.load() ||
                          SteadyNanoseconds() - lastCallback.load() > kSilentNanoseconds);
    }

    static int Callback(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<SoundOutput*>(user);
        self->lastCallback.store(SteadyNanoseconds(), std::memory_order_relaxed);
        int frameBytes = self->streamFrameBytes;
        int64_t want = static_cast<int64_t>(frames) * frameBytes;
        auto* out = static_cast<uint8_t*>(output);
        // A stream's first moments may be dropped on the way to the device: it opens with a
        // short silence, and the range follows it.
        int64_t lead = std::min(want, self->leadBytes);
        std::memset(out, self->silence, static_cast<size_t>(lead));
        self->leadBytes -= lead;
        int64_t at = self->Cursor();
        int64_t have = self->ring.Take(out + lead, std::min(want - lead, self->end - at));
        std::memset(out + lead + have, self->silence, static_cast<size_t>(want - lead - have));
        if (time && time->outputBufferDacTime > 0 && lead < want) {
            int64_t leadFrames = lead / frameBytes, haveFrames = have / frameBytes; // whole frames
            double first = time->outputBufferDacTime + double(leadFrames) / self->streamRate;
            self->anchorSeq.fetch_add(1, std::memory_order_acq_rel);
            self->anchorByte.store(at, std::memory_order_release);
            self->anchorTime.store(first, std::memory_order_release);
            self->anchorSeq.fetch_add(1, std::memory_order_release);
            if (at + have >= self->end && self->endTime.load() == 0)
                self->endTime.store(first + double(haveFrames) / self->streamRate);
        }
        // Past the end the stream goes on with silence: a stop then drains what the device
        // still holds, which a completed stream would drop.
        return paContinue;
    }

    // Whether the last byte of the range has been heard, by the device's clock when it has one,
    // otherwise by what was sent less the stream's latency; or the stream is gone.
    bool HeardToTheEnd() const override { return Position() >= end || StreamGone(); }

    // Ends the stream on a thread of its own, so that a sound server that does not answer never
    // holds up the window: at once, or after a tail of silence at the end of the range, since the
    // sound system may hold more than the stream's latency tells (a sound server's own
    // buffering) and a stream ended at once drops it. The tail is cut short by the next
    // playback, which starts only once the stream has closed: one stream at a time calls back.
    void CloseStream(bool tail = false) {
        if (stream) {
            EndTail();
            std::lock_guard<std::mutex> lock(tailMutex);
            tailCut = !tail;
            closed = false;
            drainer = std::thread([this, s = stream, use = std::move(library)]() mutable {
                {
                    std::unique_lock<std::mutex> wait(tailMutex);
                    tailCv.wait_for(wait, kTail, [this] { return tailCut; });
                }
                EndStream(s);
                use.reset();
                std::lock_guard<std::mutex> done(tailMutex);
                closed = true;
                tailCv.notify_all();
            });
        }
        stream = nullptr;
        ring.Stop();
        library.reset();
    }

    static void EndStream(PaStream* s) {
        SoundLibraryCall call("close the sound output");
        Pa_AbortStream(s);
        Pa_CloseStream(s);
    }

    // Cuts a running tail short and waits for its stream to close, at most budget (none: as long
    // as it takes); false when it has not closed.
    bool EndTail(std::optional<std::chrono::milliseconds> budget = std::nullopt) {
        std::unique_lock<std::mutex> lock(tailMutex);
        tailCut = true;
        tailCv.notify_all();
        if (!budget)
            tailCv.wait(lock, [this] { return closed; });
        else if (!tailCv.wait_for(lock, *budget, [this] { return closed; }))
            return false;
        lock.unlock();
        if (drainer.joinable()) drainer.join();
        return true;
    }

    static constexpr std::chrono::milliseconds kTail{2500};
    std::mutex tailMutex;
    std::condition_variable tailCv;
    bool tailCut = false;
    bool closed = true; // no stream is closing

    // A latency that rides out a busy desktop: the device's own high latency, at least 150 ms.
    static constexpr double kLeastLatency = 0.15;
    // The ring holds two seconds ahead of the device.
    static constexpr int kRingSeconds = 2;

    // What an open on a thread of its own leaves for the window.
    struct Opened {
        int channels = 0, bits = 0, rate = 0;
        std::unique_ptr<PortAudioUse> library;
        PaStream* stream = nullptr;
        PaError error = paNoError;
        double latency = 0;
    };

    // Opens and starts the stream on a thread of its own, waiting for it at most a few seconds:
    // a sound server that does not answer ends in the player's box, never in a frozen window.
    void StartDevice(const PlaybackRange& range) {
        streamFrameBytes = range.FrameBytes();
        streamRate = range.Rate;
        silence = range.Bits == 8 ? 0x80 : 0;
        leadBytes = int64_t(streamRate) * kLeadMilliseconds / 1000 * streamFrameBytes;
        ring.Start(range.Data + start, end - start,
                   int64_t(kRingSeconds) * streamRate * streamFrameBytes);
        streamEnded = false;
        lastCallback = SteadyNanoseconds();
        auto opened = std::make_shared<Opened>();
        opened->channels = range.Channels, opened->bits = range.Bits, opened->rate = range.Rate;
        MarkClosed(false); // the next playback waits for this open as for a close
        bool answered = CallWithin(
            kSoundWindowBudget, [this, opened] { OpenOnItsThread(*opened); },
            [this, opened] {
                if (opened->stream) EndStream(opened->stream);
                opened->library.reset();
                MarkClosed(true);
            });
        if (answered) MarkClosed(true);
        if (!answered) ThrowAfterClosing("The sound output does not answer");
        library = std::move(opened->library);
        stream = opened->stream;
        latencySeconds = opened->latency;
        if (!library || !library->Ok()) ThrowAfterClosing("The sound system cannot be started");
        if (opened->error == paDeviceUnavailable)
            ThrowAfterClosing("There is no sound output device");
        if (opened->error != paNoError)
            ThrowAfterClosing(std::string("The sound output cannot play this file: ") +
                              Pa_GetErrorText(opened->error));
    }

    [[noreturn]] void ThrowAfterClosing(const std::string& message) {
        CloseStream();
        throw EMCIDeviceError(message);
    }

    void MarkClosed(bool done) {
        std::lock_guard<std::mutex> lock(tailMutex);
        closed = done;
        tailCv.notify_all();
    }

    // On the open's own thread: it touches only what `o` holds, and the callbacks' data.
    void OpenOnItsThread(Opened& o) {
        o.library = std::make_unique<PortAudioUse>();
        if (!o.library->Ok()) return;
        o.error = OpenStream(o);
        // A device that could not be found or opened may have come or gone since the library
        // listed the devices: once more with the library started afresh.
        if (o.error != paNoError && o.library->Restart()) o.error = OpenStream(o);
    }

    // Opens and starts the stream on the default output; paDeviceUnavailable when there is none.
    PaError OpenStream(Opened& o) {
        SoundLibraryCall call("open the sound output");
        PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        if (device == paNoDevice) return paDeviceUnavailable;
        PaStreamParameters params = PcmStreamParameters(
            device, o.channels, o.bits,
            std::max(Pa_GetDeviceInfo(device)->defaultHighOutputLatency, kLeastLatency));
        QuietStandardError quiet;
        PaError err =
            Pa_OpenStream(&o.stream, nullptr, &params, o.rate, 0, paNoFlag, &Callback, this);
        if (err != paNoError) {
            o.stream = nullptr;
            return err;
        }
        Pa_SetStreamFinishedCallback(o.stream, &Finished);
        o.latency = Pa_GetStreamInfo(o.stream)->outputLatency;
        err = Pa_StartStream(o.stream);
        if (err != paNoError) {
            Pa_CloseStream(o.stream);
            o.stream = nullptr;
        }
        return err;
    }

    // The position hand-off: reads the newest anchor the callback published, retrying while
    // the callback is writing one. The fields are stored with release and loaded with acquire:
    // a load that sees a field of a newer anchor makes the second count see that anchor's odd
    // count at least, so a torn pair is never taken (and no fence is needed).
    void ReadAnchor(int64_t& byte, double& at) const {
        unsigned seq;
        do {
            seq = anchorSeq.load(std::memory_order_acquire);
            byte = anchorByte.load(std::memory_order_acquire);
            at = anchorTime.load(std::memory_order_acquire);
        } while ((seq & 1) || seq != anchorSeq.load(std::memory_order_relaxed));
    }

    int64_t Position() const override {
        int frameBytes = streamFrameBytes;
        double endAt = endTime.load();
        if (endAt > 0 && stream && Pa_GetStreamTime(stream) >= endAt) return end;
        int64_t byte;
        double at;
        ReadAnchor(byte, at);
        if (at <= 0) { // no device clock: what was sent, less the stream's latency
            int64_t latencyBytes = static_cast<int64_t>(latencySeconds * streamRate) * frameBytes;
            return std::max(start, Cursor() - latencyBytes);
        }
        auto played =
            static_cast<int64_t>((Pa_GetStreamTime(stream) - at) * streamRate) * frameBytes;
        return std::clamp(byte + played, start, std::min(end, Cursor()));
    }
};

} // namespace

std::unique_ptr<PlaybackOutput> MakeSoundOutput() {
    return std::make_unique<SoundOutput>();
}
