// Playback on a PipeWire desktop's default output through the sound server's own client library,
// over the program's one connection; the sound library's output everywhere else. Through the
// library's ALSA path, each start connects to the server afresh and makes a stream there: about
// 24 ms on PipeWire's pulse server before the first frame goes out (3 ms on PulseAudio). Here a
// start only makes the stream. It holds 150 ms and asks for 40 ms at a time: with requests of 10
// or 20 ms, a compile beside it now and then left the server a cycle short of frames, a gap that
// puts every later frame late.
#include "PlaybackFeed.h"
#include "PlaybackOutput.h"
#include "ServerLoop.h"
#include "SilenceWatch.h"
#include "SoundMessages.h"
#include "SoundThread.h"

#include <atomic>
#include <chrono>

namespace {
constexpr pa_usec_t kHeld = 150000, kAsked = 40000, kTail = 500000;

class ServerSoundOutput final : public PlaybackOutput {
  public:
    ~ServerSoundOutput() override { EndStream(); }

    void Start(const PlaybackRange& range) override {
        EndStream();
        using Answer = ServerConnection::Answer;
        ServerConnection& server = ServerConnection::Get();
        auto deadline = SoundDeadline(kSoundWindowBudget);
        pa_threaded_mainloop_lock(server.Loop());
        Answer answer = server.Ready(deadline);
        bool own = answer == Answer::Ready && server.OnPipeWire();
        if (own) return OpenStream(server, range, deadline); // unlocks
        pa_threaded_mainloop_unlock(server.Loop());
        if (answer == Answer::NoAnswer) ThrowPlayerFailure(PlayerFailure::NoAnswer);
        StartOnTheSoundLibrary(range);
    }

    void Stop(bool drain) override {
        if (library_) return library_->Stop(drain);
        if (drain && open_ && feed_.AllSent()) return Drain();
        EndStream();
    }
    int64_t Position() const override {
        if (library_) return library_->Position();
        return feed_.Position(SteadySeconds(), latency_);
    }
    bool HeardToTheEnd() const override {
        if (library_) return library_->HeardToTheEnd();
        return Position() >= feed_.End() || Gone();
    }
    bool Release(std::optional<std::chrono::milliseconds> budget) override {
        EndStream();
        return library_ ? library_->Release(budget) : true;
    }
    double ReportedLatency() const override {
        return library_ ? library_->ReportedLatency() : latency_;
    }

  private:
    static double SteadySeconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Not PipeWire, or no server at all: the sound library's own output plays the range.
    void StartOnTheSoundLibrary(const PlaybackRange& range) {
        if (!library_) library_ = MakeSoundLibraryOutput();
        library_->Start(range);
    }

    // With the loop locked, which it unlocks: a stream on the default output, fed from the
    // range once the server has made it.
    void OpenStream(ServerConnection& server, const PlaybackRange& range,
                    std::chrono::steady_clock::time_point deadline) {
        if (library_) library_->Release(std::nullopt);
        library_.reset();
        pa_sample_spec spec{range.Format.EightBit() ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE,
                            uint32_t(range.Format.SampleRate), uint8_t(range.Format.Channels)};
        feed_.Start(range, kLeadMilliseconds);
        frameBytes_ = range.FrameBytes();
        ended_ = false;
        silence_.Heard();
        loop_ = server.Loop();
        pa_stream* s = pa_stream_new(server.Context(), "Playback", &spec, nullptr);
        if (s) {
            pa_stream_set_state_callback(s, &Changed, this);
            pa_stream_set_write_callback(s, &Asked, this);
            uint32_t held = uint32_t(pa_usec_to_bytes(kHeld, &spec));
            pa_buffer_attr attr{uint32_t(-1), held, uint32_t(-1),
                                uint32_t(pa_usec_to_bytes(kAsked, &spec)), uint32_t(-1)};
            latency_ = double(kHeld) / 1e6;
            auto flags = pa_stream_flags_t(PA_STREAM_EARLY_REQUESTS | PA_STREAM_AUTO_TIMING_UPDATE |
                                           PA_STREAM_INTERPOLATE_TIMING);
            if (pa_stream_connect_playback(s, nullptr, &attr, flags, nullptr, nullptr) == 0)
                stream_ = s;
            else
                pa_stream_unref(s);
        }
        auto made = [this] {
            return !stream_ || pa_stream_get_state(stream_) != PA_STREAM_CREATING;
        };
        bool answered = WaitOnServerLoop(loop_, server.Context(), deadline, made);
        int error = pa_context_errno(server.Context());
        bool ready = stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
        open_ = ready;
        pa_threaded_mainloop_unlock(loop_);
        if (ready) return;
        EndStream();
        if (!answered) ThrowPlayerFailure(PlayerFailure::NoAnswer);
        if (error == PA_ERR_NOENTITY) ThrowPlayerFailure(PlayerFailure::NoOutputDevice);
        ThrowPlayerFailure(PlayerFailure::OutputCannotPlay, pa_strerror(error));
    }

    // Lets the stream play on, silence after the range, for a tail longer than it holds: a
    // server may hold more than it tells, and a stream ended at once drops it. The next start
    // or release cuts the tail short.
    void Drain() {
        pa_threaded_mainloop_lock(loop_);
        pa_context* context = ServerConnection::Get().Context();
        if (stream_ && !tail_)
            tail_ =
                pa_context_rttime_new(context, pa_rtclock_now() + kHeld + kTail, &TailEnded, this);
        pa_threaded_mainloop_unlock(loop_);
        feed_.Stop();
    }
    static void TailEnded(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
        static_cast<ServerSoundOutput*>(user)->LetGo(); // the loop is locked here
    }

    // Ends the stream at once; never waits on the server.
    void EndStream() {
        if (loop_) {
            pa_threaded_mainloop_lock(loop_);
            LetGo();
            pa_threaded_mainloop_unlock(loop_);
        }
        feed_.Stop();
    }
    // Under the loop's lock.
    void LetGo() {
        open_ = false;
        if (tail_) pa_threaded_mainloop_get_api(loop_)->time_free(tail_);
        tail_ = nullptr;
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // The stream failed (its server or output went away): the playback is over.
    static void Changed(pa_stream* s, void* user) {
        auto* self = static_cast<ServerSoundOutput*>(user);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->ended_ = true;
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    // The server asks for more: the feed fills it, timed from what the stream still holds.
    static void Asked(pa_stream* s, size_t bytes, void* user) {
        auto* self = static_cast<ServerSoundOutput*>(user);
        self->silence_.Heard();
        pa_usec_t held = 0;
        int negative = 0;
        double dacTime = 0;
        if (pa_stream_get_latency(s, &held, &negative) == 0 && !negative)
            dacTime = SteadySeconds() + double(held) / 1e6;
        void* buffer = nullptr;
        if (pa_stream_begin_write(s, &buffer, &bytes) < 0 || !buffer) return;
        int64_t frames = int64_t(bytes) / self->frameBytes_;
        self->feed_.Fill(static_cast<uint8_t*>(buffer), frames, dacTime);
        pa_stream_write(s, buffer, size_t(frames * self->frameBytes_), nullptr, 0,
                        PA_SEEK_RELATIVE);
    }

    // Gone: failed, or no request for 2 s of the process's running time while playing.
    bool Gone() const {
        return open_ && (ended_.load() || silence_.QuietFor(2'000'000'000, RunningNanoseconds()));
    }

    // A short lead of silence goes first, so that the range's first frame is never a device's
    // first moment as it wakes. The server itself starts the stream only once it holds enough.
    static constexpr int kLeadMilliseconds = 10;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_stream* stream_ = nullptr; // under the loop's lock, as the tail's timer
    pa_time_event* tail_ = nullptr;
    PlaybackFeed feed_;
    int64_t frameBytes_ = 1;
    double latency_ = 0;
    std::atomic<bool> open_{false}, ended_{false};
    mutable SilenceWatch silence_;
    std::unique_ptr<PlaybackOutput> library_; // while no server answers
};
} // namespace

std::unique_ptr<PlaybackOutput> MakeSoundOutput() {
    return std::make_unique<ServerSoundOutput>();
}
