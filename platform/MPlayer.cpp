// Media player over PortAudio output, or over a clock that tests step.
#include "MPlayer.h"
#include "Faults.h"
#include "PortAudioLib.h"
#include "QtBridge.h"
#include "SpscRing.h"
#include "SysUtils.h"
#include "WaveFile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <portaudio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kGlyphPixels = 16; // the glyphs' size at scale 1
bool simulated = false;
int64_t simulatedClockMs = 0;

// A button's glyph, drawn on a 16-unit grid at size pixels.
QIcon Glyph(TMPBtnType type, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    p.setPen(Qt::NoPen);
    if (type == btPlay) {
        p.setBrush(QColor(0, 128, 0));
        QPolygon tri({QPoint(4, 2), QPoint(13, 8), QPoint(4, 14)});
        p.drawPolygon(tri);
    } else if (type == btStop) {
        p.setBrush(QColor(0, 0, 0));
        p.drawRect(4, 4, 8, 8);
    } else {
        p.setBrush(QColor(200, 0, 0));
        p.drawEllipse(3, 3, 10, 10);
    }
    return QIcon(QPixmap::fromImage(image));
}

// A wave file mapped into memory for the feeder; unmapped with its owner.
struct MappedWave {
    MappedWave() = default;
    MappedWave(const MappedWave&) = delete;
    MappedWave& operator=(const MappedWave&) = delete;
    const uint8_t* data = nullptr; // sample data, behind the header
    int64_t dataBytes = 0;
    void* map = nullptr;
    size_t mapBytes = 0;
    int channels = 0, rate = 0, bits = 0;
    ~MappedWave() {
        if (map) munmap(map, mapBytes);
    }
};

std::unique_ptr<MappedWave> MapWave(const std::string& name) {
    ScopedFileHandle file(FileOpen(name, fmOpenRead));
    if (!file.Valid()) throw EMCIDeviceError("Can't open the file to play: " + name);
    struct stat st {};
    if (fstat(file.Get(), &st) != 0) {
        ReportFailure("examine", name);
        throw EMCIDeviceError("Can't open the file to play: " + name);
    }
    auto wave = std::make_unique<MappedWave>();
    if (st.st_size >= WaveHeaderBytes) {
        wave->mapBytes = static_cast<size_t>(st.st_size);
        void* m = mmap(nullptr, wave->mapBytes, PROT_READ, MAP_SHARED, file.Get(), 0);
        if (m == MAP_FAILED) {
            ReportFailure("map", name);
            throw EMCIDeviceError("Can't open the file to play: " + name);
        }
        wave->map = m;
    }
    WaveFileHeader h{};
    if (wave->map) std::memcpy(&h, wave->map, sizeof h);
    std::string refusal =
        wave->map ? PlaybackRefusal(h) : "it is shorter than a wave file's header";
    if (!refusal.empty()) throw EMCIDeviceError("Can't play this file: " + refusal);
    wave->channels = h.ChannelCount;
    wave->bits = h.SampleBits;
    wave->rate = static_cast<int>(h.SamplesPerSec);
    wave->data = static_cast<const uint8_t*>(wave->map) + WaveHeaderBytes;
    wave->dataBytes = static_cast<int64_t>(wave->mapBytes) - WaveHeaderBytes;
    return wave;
}
} // namespace

void UseSimulatedWaveOut(bool on) {
    simulated = on;
    simulatedClockMs = 0;
}
void AdvanceSimulatedWaveOut(int64_t milliseconds) {
    simulatedClockMs += milliseconds;
}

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

struct TMediaPlayer::Impl {
    QWidget* bar = nullptr;
    QToolButton* buttons[3] = {};
    std::unique_ptr<MappedWave> wave;
    std::unique_ptr<PortAudioUse> library;
    PaStream* stream = nullptr;
    PlaybackRing ring;
    int64_t end = 0, start = 0;
    double latencySeconds = 0;
    int64_t simulatedStartMs = 0;
    bool playing = false;

    int FrameBytes() const { return wave ? wave->channels * wave->bits / 8 : 1; }
    // What the callback needs of the file, kept apart from it: a draining stream outlives the
    // file's mapping.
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
    static void Finished(void* user) { static_cast<Impl*>(user)->streamEnded = true; }
    bool StreamGone() const {
        return stream && (streamEnded.load() ||
                          SteadyNanoseconds() - lastCallback.load() > kSilentNanoseconds);
    }

    static int Callback(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<Impl*>(user);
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
    bool HeardToTheEnd() const { return Position() >= end || StreamGone(); }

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
    ~Impl() { EndTail(); }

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
    void StartDevice() {
        streamFrameBytes = FrameBytes();
        streamRate = wave->rate;
        silence = wave->bits == 8 ? 0x80 : 0;
        leadBytes = int64_t(streamRate) * kLeadMilliseconds / 1000 * streamFrameBytes;
        ring.Start(wave->data + start, end - start,
                   int64_t(kRingSeconds) * wave->rate * FrameBytes());
        streamEnded = false;
        lastCallback = SteadyNanoseconds();
        auto opened = std::make_shared<Opened>();
        opened->channels = wave->channels, opened->bits = wave->bits, opened->rate = wave->rate;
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
            Pa_OpenStream(&o.stream, nullptr, &params, o.rate, 0, paNoFlag, &Impl::Callback, this);
        if (err != paNoError) {
            o.stream = nullptr;
            return err;
        }
        Pa_SetStreamFinishedCallback(o.stream, &Impl::Finished);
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

    int64_t Position() const {
        if (!wave) return 0;
        int frameBytes = FrameBytes();
        if (simulated) {
            int64_t bytes = (simulatedClockMs - simulatedStartMs) * wave->rate / 1000 * frameBytes;
            return std::min(end, start + bytes);
        }
        double endAt = endTime.load();
        if (endAt > 0 && stream && Pa_GetStreamTime(stream) >= endAt) return end;
        int64_t byte;
        double at;
        ReadAnchor(byte, at);
        if (at <= 0) { // no device clock: what was sent, less the stream's latency
            int64_t latencyBytes = static_cast<int64_t>(latencySeconds * wave->rate) * frameBytes;
            return std::max(start, Cursor() - latencyBytes);
        }
        auto played =
            static_cast<int64_t>((Pa_GetStreamTime(stream) - at) * wave->rate) * frameBytes;
        return std::clamp(byte + played, start, std::min(end, Cursor()));
    }
};

TMediaPlayer::TMediaPlayer(TComponent* AOwner)
    : TWinControl(AOwner), impl_(std::make_unique<Impl>()) {
    impl_->bar = QtOwned<QWidget>();
    auto* layout = QtOwned<QHBoxLayout>(impl_->bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const TMPBtnType kinds[] = {btPlay, btStop, btRecord};
    const char* names[] = {"Play", "Stop", "Record"};
    for (int i = 0; i < 3; ++i) {
        auto* b = QtOwned<QToolButton>();
        b->setIcon(Glyph(kinds[i], kGlyphPixels));
        b->setIconSize(QSize(kGlyphPixels, kGlyphPixels));
        b->setObjectName(names[i]);
        b->setAccessibleName(names[i]);
        b->setToolTip(names[i]);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
        TMPBtnType kind = kinds[i];
        QObject::connect(b, &QToolButton::clicked,
                         [this, kind] { Dispatch([this, kind] { Press(kind); }); });
        impl_->buttons[i] = b;
    }
    AttachWidget(impl_->bar);
    UpdateButtons();
}

// The buttons grow with the window, and their glyphs with them, drawn afresh at the new size.
void TMediaPlayer::ChangeScale(int M, int D) {
    TWinControl::ChangeScale(M, D);
    glyphPixels_ = MulDiv(glyphPixels_, M, D);
    const TMPBtnType kinds[] = {btPlay, btStop, btRecord};
    for (int i = 0; i < 3; ++i) {
        impl_->buttons[i]->setIcon(Glyph(kinds[i], glyphPixels_));
        impl_->buttons[i]->setIconSize(QSize(glyphPixels_, glyphPixels_));
    }
}

TMediaPlayer::~TMediaPlayer() {
    impl_->CloseStream();
    // A stream hung in a sound server may still call back into the player: it is left to the
    // process's end rather than freed under it.
    if (!impl_->EndTail(kSoundWindowBudget)) static_cast<void>(impl_.release());
}

void TMediaPlayer::SetAutoEnable(bool v) {
    autoEnable_ = v;
    UpdateButtons();
}

void TMediaPlayer::SetEnabledButtons(TButtonSet set) {
    EnabledButtons = set;
    UpdateButtons();
}

void TMediaPlayer::SetEnabled(bool v) {
    TWinControl::SetEnabled(v);
    UpdateButtons();
}

TButtonSet TMediaPlayer::ActiveButtons() const {
    if (!Enabled()) return 0;
    TButtonSet set =
        autoEnable_ ? (Playing() ? Btn(btStop) : Btn(btPlay) | Btn(btRecord)) : EnabledButtons;
    return set & VisibleButtons;
}

void TMediaPlayer::UpdateButtons() {
    const TMPBtnType kinds[] = {btPlay, btStop, btRecord};
    TButtonSet active = ActiveButtons();
    for (int i = 0; i < 3; ++i)
        if (impl_->buttons[i]) impl_->buttons[i]->setEnabled(active & Btn(kinds[i]));
}

void TMediaPlayer::Press(TMPBtnType button) {
    if (!(ActiveButtons() & Btn(button))) return;
    bool doDefault = true;
    OnClick(this, button, doDefault);
    // The default action adds nothing to what the handler did.
    UpdateButtons();
}

void TMediaPlayer::Open() {
    impl_->CloseStream();
    impl_->playing = false;
    impl_->wave.reset();
    if (!FileName.empty()) impl_->wave = MapWave(FileName);
    UpdateButtons();
}

void TMediaPlayer::Play() {
    if (!impl_->wave) throw EMCIDeviceError("There is no file to play");
    impl_->CloseStream();
    // The last playback's stream reads the fields set below until it has closed.
    if (!impl_->EndTail(kSoundWindowBudget))
        throw EMCIDeviceError("The sound output does not answer");
    int frameBytes = impl_->FrameBytes();
    int64_t size = impl_->wave->dataBytes - impl_->wave->dataBytes % frameBytes;
    impl_->start = std::clamp<int64_t>(from_ - from_ % frameBytes, 0, size);
    impl_->end = std::clamp<int64_t>(to_, impl_->start, size);
    impl_->anchorTime = 0;
    impl_->anchorByte = impl_->start;
    impl_->endTime = 0;
    impl_->simulatedStartMs = simulatedClockMs;
    if (int error = TakeFault(FaultCall::PlaybackOpen); error > 0)
        throw EMCIDeviceError(std::string("The sound output cannot play this file: ") +
                              std::strerror(error));
    if (!simulated) impl_->StartDevice();
    impl_->playing = true;
    UpdateButtons();
}

void TMediaPlayer::Stop() {
    impl_->CloseStream(!simulated && impl_->stream && impl_->Cursor() >= impl_->end);
    impl_->playing = false;
    UpdateButtons();
}

int64_t TMediaPlayer::GetPosition() const {
    return impl_->playing ? impl_->Position() : from_;
}

bool TMediaPlayer::Playing() const {
    return impl_ && impl_->playing && !impl_->HeardToTheEnd();
}
