// The pinned capture over the PulseAudio client library, on a threaded main loop of its own. Every
// wait for the server ends at the user action's deadline.
#include "ServerSourceCapture.h"

#include "CaptureStreamWatch.h"
#include "ServerLoop.h"
#include "SoundThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pulse/pulseaudio.h>
#include <vector>

namespace {
// The server hands the frames over 20 ms at a time.
constexpr pa_usec_t kFragment = 20000;

class ServerSourceCapture : public CaptureBackEnd {
  public:
    explicit ServerSourceCapture(std::string source) : source_(std::move(source)) {}
    ~ServerSourceCapture() override { Close(); }
    ServerSourceCapture(const ServerSourceCapture&) = delete;
    ServerSourceCapture& operator=(const ServerSourceCapture&) = delete;

    MMRESULT Open(CaptureSink& sink, unsigned /*deviceId*/) override {
        sink_ = &sink;
        pa_sample_spec spec = SpecOf(sink.Format());
        if (!pa_sample_spec_valid(&spec)) return WAVERR_BADFORMAT;
        frameBytes_ = pa_frame_size(&spec);
        loop_ = pa_threaded_mainloop_new();
        if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) return MMSYSERR_NOMEM;
        pa_threaded_mainloop_lock(loop_);
        MMRESULT result = Connect(spec, SoundDeadline(kSoundWindowBudget));
        pa_threaded_mainloop_unlock(loop_);
        if (result != MMSYSERR_NOERROR) {
            Close();
            return result;
        }
        // A server that moves the stream all the same ends the capture at the move.
        watch_ = std::make_unique<CaptureStreamWatch>([this] { sink_->Ended(); });
        return result;
    }

    // Uncorks the stream, waiting for the server's word until the action's deadline.
    MMRESULT Start() override {
        if (started_) return MMSYSERR_NOERROR;
        pa_threaded_mainloop_lock(loop_);
        started_ = true;
        corkAnswer_ = CorkAnswer::Waiting;
        pa_operation* uncork = pa_stream_cork(stream_, 0, &Uncorked, this);
        bool answered = uncork && WaitUntil(SoundDeadline(kSoundWindowBudget),
                                            [this] { return corkAnswer_ != CorkAnswer::Waiting; });
        if (uncork) pa_operation_unref(uncork);
        started_ = answered && corkAnswer_ == CorkAnswer::Done;
        pa_threaded_mainloop_unlock(loop_);
        if (!answered) return MMSYSERR_NOANSWER;
        return started_ ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }

    // The stream runs on, detached from the buffers, until it is closed.
    void Halt() override {}

    // Never waits on the server: the stream and the connection are let go, and the loop stops.
    void Close() override {
        watch_.reset();
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        started_ = false;
    }

    bool Watched() const override { return true; }
    double Latency() const override { return latency_; }
    int InputMoves() const override { return watch_ ? watch_->Moves() : 0; }
    bool RunsInTheServer(int64_t withinNs) const override {
        return watch_ && watch_->StreamListed(withinNs);
    }

  private:
    static pa_sample_spec SpecOf(const WAVEFORMATEX& f) {
        return {f.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, uint32_t(f.nSamplesPerSec),
                uint8_t(f.nChannels)};
    }

    // Connects to the server and opens the stream, corked, on the source; the loop is locked.
    MMRESULT Connect(const pa_sample_spec& spec, std::chrono::steady_clock::time_point deadline) {
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Sonmara");
        if (!context_) return MMSYSERR_NOMEM;
        pa_context_set_state_callback(context_, &Changed, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return MMSYSERR_NODRIVER;
        auto settled = [this] {
            pa_context_state_t s = pa_context_get_state(context_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        };
        if (!WaitUntil(deadline, settled)) return MMSYSERR_NOANSWER;
        if (pa_context_get_state(context_) != PA_CONTEXT_READY) return MMSYSERR_NODRIVER;
        stream_ = pa_stream_new(context_, "Recording", &spec, nullptr);
        if (!stream_) return MMSYSERR_NOMEM;
        pa_stream_set_state_callback(stream_, &StreamChanged, this);
        pa_stream_set_read_callback(stream_, &Readable, this);
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                            uint32_t(pa_usec_to_bytes(kFragment, &spec))};
        auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                       PA_STREAM_START_CORKED);
        if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0)
            return MMSYSERR_NODRIVER;
        auto connected = [this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; };
        if (!WaitUntil(deadline, connected)) return MMSYSERR_NOANSWER;
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return MMSYSERR_NODRIVER;
        const pa_buffer_attr* given = pa_stream_get_buffer_attr(stream_);
        latency_ = given ? double(pa_bytes_to_usec(given->fragsize, &spec)) / 1e6 : 0;
        return MMSYSERR_NOERROR;
    }

    template <class Done>
    bool WaitUntil(std::chrono::steady_clock::time_point deadline, Done done) {
        return WaitOnServerLoop(loop_, context_, deadline, done);
    }

    static void Changed(pa_context*, void* user) {
        pa_threaded_mainloop_signal(static_cast<ServerSourceCapture*>(user)->loop_, 0);
    }
    // The stream failed or was ended by the server (its source unplugged, the server gone):
    // after every frame it gave, on the same connection.
    static void StreamChanged(pa_stream* s, void* user) {
        auto* self = static_cast<ServerSourceCapture*>(user);
        pa_threaded_mainloop_signal(self->loop_, 0);
        pa_stream_state_t state = pa_stream_get_state(s);
        if (self->started_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            self->sink_->Ended();
    }
    static void Uncorked(pa_stream*, int success, void* user) {
        auto* self = static_cast<ServerSourceCapture*>(user);
        self->corkAnswer_ = success ? CorkAnswer::Done : CorkAnswer::Failed;
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void Readable(pa_stream* s, size_t, void* user) {
        auto* self = static_cast<ServerSourceCapture*>(user);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            self->Hand(static_cast<const uint8_t*>(data), bytes);
            pa_stream_drop(s);
        }
    }

    // Hands whole frames on; a hole in the stream is handed on as silence, and the part of a
    // frame that ends a fragment waits for the rest.
    void Hand(const uint8_t* data, size_t bytes) {
        if (!data) {
            silence_.assign(bytes, sink_->Format().wBitsPerSample == 8 ? 0x80 : 0);
            data = silence_.data();
        }
        while (bytes > 0) {
            if (partial_.empty() && bytes >= frameBytes_) {
                size_t whole = bytes / frameBytes_ * frameBytes_;
                sink_->Deliver(data, int64_t(whole / frameBytes_));
                data += whole;
                bytes -= whole;
                continue;
            }
            size_t n = std::min(bytes, frameBytes_ - partial_.size());
            partial_.insert(partial_.end(), data, data + n);
            data += n;
            bytes -= n;
            if (partial_.size() < frameBytes_) continue;
            sink_->Deliver(partial_.data(), 1);
            partial_.clear();
        }
    }

    enum class CorkAnswer { Waiting, Done, Failed };
    std::string source_;
    CaptureSink* sink_ = nullptr;
    size_t frameBytes_ = 1;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr; // these and the rest under the loop's lock
    pa_stream* stream_ = nullptr;
    CorkAnswer corkAnswer_ = CorkAnswer::Waiting;
    std::atomic<bool> started_{false};
    double latency_ = 0;
    std::vector<uint8_t> partial_, silence_; // on the loop's thread
    std::unique_ptr<CaptureStreamWatch> watch_;
};
} // namespace

std::unique_ptr<CaptureBackEnd> MakeServerSourceCapture(std::string source) {
    return std::make_unique<ServerSourceCapture>(std::move(source));
}
