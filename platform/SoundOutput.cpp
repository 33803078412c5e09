// Playback on the sound library's default output, fed by a PlaybackFeed.
#include "MPlayer.h"
#include "PlaybackFeed.h"
#include "PlaybackOutput.h"
#include "PortAudioLib.h"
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
class SoundOutput final : public PlaybackOutput {
  public:
    void Start(const PlaybackRange& range) override { StartDevice(range); }
    void Stop(bool drain) override { CloseStream(drain && stream && feed.AllSent()); }
    int64_t Position() const override {
        return feed.Position(stream ? Pa_GetStreamTime(stream) : 0, latencySeconds);
    }
    // Whether the last byte of the range has been heard, by the device's clock when it has one,
    // otherwise by what was sent less the stream's latency; or the stream is gone.
    bool HeardToTheEnd() const override { return Position() >= feed.End() || StreamGone(); }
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
    PlaybackFeed feed;
    double latencySeconds = 0;
    static constexpr int kLeadMilliseconds = 100;
    std::thread drainer;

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
        double dacTime = time ? time->outputBufferDacTime : 0;
        self->feed.Fill(static_cast<uint8_t*>(output), static_cast<int64_t>(frames), dacTime);
        // Past the end the stream goes on with silence: a stop then drains what the device
        // still holds, which a completed stream would drop.
        return paContinue;
    }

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
        feed.Stop();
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
        feed.Start(range, kLeadMilliseconds);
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
};

} // namespace

std::unique_ptr<PlaybackOutput> MakeSoundOutput() {
    return std::make_unique<SoundOutput>();
}
