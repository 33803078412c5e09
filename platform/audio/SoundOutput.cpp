// Playback on the sound library's default output, fed by a PlaybackFeed: where no sound server
// answers.
#include "PlaybackFeed.h"
#include "PlaybackOutput.h"
#include "PortAudioLib.h"
#include "SilenceWatch.h"
#include "SoundMessages.h"
#include "SysUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <portaudio.h>

namespace {
class SoundOutput final : public PlaybackOutput {
  public:
    void Start(const PlaybackRange& range) override { StartDevice(range); }
    void Stop(bool drain) override { CloseStream(drain && stream && feed.AllSent()); }
    int64_t Position() const override { return feed.Position(StreamNow(), latencySeconds); }
    // Whether the last byte of the range has been heard, by the device's clock when it has one,
    // otherwise by what was sent less the stream's latency; or the stream is gone.
    bool HeardToTheEnd() const override { return Position() >= feed.End() || StreamGone(); }
    double ReportedLatency() const override { return latencySeconds; }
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
    // The stream's buffer is primed from the range before it starts, rather than with silence,
    // so that its first frame is heard as soon as the stream runs. A few milliseconds of a
    // stream's first moments may still be dropped on the way to the device: a short lead of
    // silence goes first.
    static constexpr int kLeadMilliseconds = 20;

    // The stream's clock as the steady clock reads it: the stream's time less the steady clock's
    // at the last callback that gave one (0: none yet). The window reads the stream's clock
    // through it and never calls the library itself.
    std::atomic<double> streamClockOffset{0};
    static double SteadySeconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    double StreamNow() const {
        double offset = streamClockOffset.load(std::memory_order_relaxed);
        return stream && offset != 0 ? SteadySeconds() + offset : 0;
    }

    // The stream ended without our stop (its device or sound server went away), or stopped
    // asking for data while it runs: the playback is over.
    std::atomic<bool> streamEnded{false};
    // Looked at from the window's thread only, as the player asks whether the end was heard.
    mutable SilenceWatch silence;
    static constexpr int64_t kSilentNanoseconds = 2'000'000'000;
    static void Finished(void* user) { static_cast<SoundOutput*>(user)->streamEnded = true; }
    bool StreamGone() const {
        return stream &&
               (streamEnded.load() || silence.QuietFor(kSilentNanoseconds, RunningNanoseconds()));
    }

    static int Callback(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<SoundOutput*>(user);
        self->silence.Heard();
        double dacTime = time ? time->outputBufferDacTime : 0;
        if (time && time->currentTime > 0)
            self->streamClockOffset.store(time->currentTime - SteadySeconds(),
                                          std::memory_order_relaxed);
        self->feed.Fill(static_cast<uint8_t*>(output), static_cast<int64_t>(frames), dacTime);
        // Past the end the stream goes on with silence: a stop then drains what the device
        // still holds, which a completed stream would drop.
        return paContinue;
    }

    // Ends the stream on the sound thread, so that a sound server that does not answer never
    // holds up the window: at once, or after a tail of silence at the end of the range, since the
    // sound system may hold more than the stream's latency tells (a sound server's own
    // buffering) and a stream ended at once drops it. The tail is cut short by the next request
    // to the sound thread; the next playback starts only once the stream has closed: one stream
    // at a time calls back.
    void CloseStream(bool tail = false) {
        if (stream) {
            EndTail();
            tailCut = !tail;
            MarkSettled(false);
            SoundPost([this, s = stream, use = std::shared_ptr<PortAudioUse>(std::move(library))] {
                SoundPause(kTail, [this] { return tailCut.load(); });
                EndStream(s);
                MarkSettled(true);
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
        tailCut = true;
        WakeSoundPause();
        std::unique_lock<std::mutex> lock(settledMutex);
        if (!budget) {
            settledCv.wait(lock, [this] { return settled; });
            return true;
        }
        return settledCv.wait_until(lock, SoundDeadline(*budget), [this] { return settled; });
    }

    static constexpr std::chrono::milliseconds kTail{2500};
    std::atomic<bool> tailCut{false};
    std::mutex settledMutex;
    std::condition_variable settledCv;
    bool settled = true; // under settledMutex: no stream of this output is opening or closing

    // A latency that rides out a busy desktop: the device's own high latency, at least 150 ms.
    static constexpr double kLeastLatency = 0.15;

    // What an open on the sound thread leaves for the window.
    struct Opened {
        WaveFormat format;
        std::unique_ptr<PortAudioUse> library;
        PaStream* stream = nullptr;
        PaError error = paNoError;
        std::string errorText; // the library's text for error
        double latency = 0;
    };

    // Opens and starts the stream on the sound thread, waiting for it at most a few seconds:
    // a sound server that does not answer ends in the player's box, never in a frozen window.
    void StartDevice(const PlaybackRange& range) {
        feed.Start(range, kLeadMilliseconds);
        streamClockOffset = 0;
        streamEnded = false;
        silence.Heard();
        auto opened = std::make_shared<Opened>();
        opened->format = range.Format;
        MarkSettled(false); // the next playback waits for this open as for a close
        bool answered = CallWithin(
            kSoundWindowBudget, [this, opened] { OpenOnItsThread(*opened); },
            [this, opened] {
                if (opened->stream) EndStream(opened->stream);
                opened->library.reset();
                MarkSettled(true);
            },
            [this] { MarkSettled(true); });
        if (answered) MarkSettled(true);
        if (!answered) ThrowAfterClosing(PlayerFailure::NoAnswer);
        library = std::move(opened->library);
        stream = opened->stream;
        latencySeconds = opened->latency;
        if (!library || !library->Ok()) ThrowAfterClosing(PlayerFailure::SystemCannotStart);
        if (opened->error == paDeviceUnavailable) ThrowAfterClosing(PlayerFailure::NoOutputDevice);
        if (opened->error != paNoError)
            ThrowAfterClosing(PlayerFailure::OutputCannotPlay, opened->errorText);
    }

    [[noreturn]] void ThrowAfterClosing(PlayerFailure failure, const std::string& detail = {}) {
        CloseStream();
        ThrowPlayerFailure(failure, detail);
    }

    void MarkSettled(bool done) {
        std::lock_guard<std::mutex> lock(settledMutex);
        settled = done;
        settledCv.notify_all();
    }

    // On the sound thread: it touches only what `o` holds, and the callbacks' data.
    void OpenOnItsThread(Opened& o) {
        o.library = std::make_unique<PortAudioUse>();
        if (!o.library->Ok()) return;
        o.error = OpenStream(o);
        // A device that could not be found or opened may have come or gone since the library
        // listed the devices: once more with the library started afresh.
        if (o.error != paNoError && o.library->Restart()) o.error = OpenStream(o);
        if (o.error != paNoError) o.errorText = Pa_GetErrorText(o.error);
    }

    // Opens and starts the stream on the default output; paDeviceUnavailable when there is none.
    PaError OpenStream(Opened& o) {
        SoundLibraryCall call("open the sound output");
        PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        if (device == paNoDevice) return paDeviceUnavailable;
        PaStreamParameters params = PcmStreamParameters(
            device, o.format.Channels, o.format.BitsPerSample,
            std::max(Pa_GetDeviceInfo(device)->defaultHighOutputLatency, kLeastLatency));
        PaError err = Pa_OpenStream(&o.stream, nullptr, &params, o.format.SampleRate, 0,
                                    paPrimeOutputBuffersUsingStreamCallback, &Callback, this);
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

std::unique_ptr<PlaybackOutput> MakeSoundLibraryOutput() {
    return std::make_unique<SoundOutput>();
}
