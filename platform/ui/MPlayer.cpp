// The media player: its button bar, and the wave file it maps for its output.
#include "MPlayer.h"
#include "PlaybackOutput.h"
#include "PortAudioLib.h"
#include "QtBridge.h"
#include "SoundMessages.h"
#include "SysUtils.h"
#include "WaveFile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QWidget>
#include <cstring>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {
constexpr int kGlyphPixels = 16; // the glyphs' size at scale 1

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
    WaveFormat format{{0, 0}, 0};
    ~MappedWave() {
        if (map) munmap(map, mapBytes);
    }
};

std::unique_ptr<MappedWave> MapWave(const std::string& name) {
    ScopedFileHandle file(FileOpen(name, fmOpenRead));
    if (!file.Valid()) ThrowPlayerFailure(PlayerFailure::CannotOpenFile, name);
    struct stat st {};
    if (fstat(file.Get(), &st) != 0) {
        ReportFailure("examine", name);
        ThrowPlayerFailure(PlayerFailure::CannotOpenFile, name);
    }
    auto wave = std::make_unique<MappedWave>();
    if (st.st_size >= WaveHeaderBytes) {
        wave->mapBytes = static_cast<size_t>(st.st_size);
        void* m = mmap(nullptr, wave->mapBytes, PROT_READ, MAP_SHARED, file.Get(), 0);
        if (m == MAP_FAILED) {
            ReportFailure("map", name);
            ThrowPlayerFailure(PlayerFailure::CannotOpenFile, name);
        }
        wave->map = m;
    }
    WaveFileHeader h{};
    if (wave->map) std::memcpy(&h, wave->map, sizeof h);
    std::string refusal =
        wave->map ? PlaybackRefusal(h) : "it is shorter than a wave file's header";
    if (!refusal.empty()) ThrowPlayerFailure(PlayerFailure::CannotPlayFile, refusal);
    wave->format = WaveFormat{{h.ChannelCount, h.SampleBits}, static_cast<int>(h.SamplesPerSec)};
    wave->data = static_cast<const uint8_t*>(wave->map) + WaveHeaderBytes;
    // Chunks another program wrote behind the data are not played.
    const auto* bytes = static_cast<const uint8_t*>(wave->map);
    auto fileBytes = static_cast<int64_t>(wave->mapBytes);
    wave->dataBytes = SampleBytesOf(h, fileBytes, [&](int64_t at, uint8_t* to, int64_t n) {
        if (at + n > fileBytes) return false;
        std::memcpy(to, bytes + at, static_cast<size_t>(n));
        return true;
    });
    return wave;
}
} // namespace

struct TMediaPlayer::Impl {
    QWidget* bar = nullptr;
    QToolButton* buttons[3] = {};
    std::unique_ptr<MappedWave> wave;
    std::unique_ptr<PlaybackOutput> output = MakeSoundOutput();
    bool playing = false;

    int FrameBytes() const { return wave ? wave->format.FrameBytes() : 1; }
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
        PressOnEnter(b);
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
    impl_->output->Stop(false);
    // An output hung in a sound server may still be called back into: it is left to the
    // process's end rather than freed under it, with the file it plays.
    if (!impl_->output->Release(kSoundWindowBudget)) {
        static_cast<void>(impl_->output.release());
        static_cast<void>(impl_->wave.release());
    }
}

void TMediaPlayer::SetOutput(std::unique_ptr<PlaybackOutput> output) {
    impl_->output->Stop(false);
    impl_->output->Release(std::nullopt);
    impl_->playing = false;
    impl_->output = std::move(output);
    UpdateButtons();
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
    // The buttons that come on first, so that the focus of one going off can move to them.
    for (bool on : {true, false})
        for (int i = 0; i < 3; ++i) {
            QToolButton* b = impl_->buttons[i];
            if (!b || bool(active & Btn(kinds[i])) != on) continue;
            if (!on) KeepFocusNear(b);
            b->setEnabled(on);
        }
}

void TMediaPlayer::Press(TMPBtnType button) {
    if (!(ActiveButtons() & Btn(button))) return;
    // However many requests the press makes of the sound library, it waits for them at most
    // the window's budget in all.
    SoundAction action;
    bool doDefault = true;
    OnClick(this, button, doDefault);
    // The default action adds nothing to what the handler did.
    UpdateButtons();
}

void TMediaPlayer::Open() {
    impl_->output->Stop(false);
    impl_->playing = false;
    impl_->wave.reset();
    if (!FileName.empty()) impl_->wave = MapWave(FileName);
    UpdateButtons();
}

void TMediaPlayer::Play() {
    if (!impl_->wave) ThrowPlayerFailure(PlayerFailure::NoFile);
    SoundAction action;
    impl_->output->Stop(false);
    // One playback at a time: the last one lets go of the device before the next starts.
    if (!impl_->output->Release(kSoundWindowBudget)) ThrowPlayerFailure(PlayerFailure::NoAnswer);
    const MappedWave& w = *impl_->wave;
    int frameBytes = impl_->FrameBytes();
    int64_t size = w.dataBytes - w.dataBytes % frameBytes;
    PlaybackRange range{w.data, 0, 0, w.format};
    range.Start = std::clamp<int64_t>(from_ - from_ % frameBytes, 0, size);
    range.End = std::clamp<int64_t>(to_, range.Start, size);
    impl_->output->Start(range);
    impl_->playing = true;
    UpdateButtons();
}

void TMediaPlayer::SetButtonHint(TMPBtnType button, const std::string& hint,
                                 const std::string& description) {
    QToolButton* b = impl_->buttons[button];
    b->setToolTip(ToQt(hint));
    b->setAccessibleDescription(ToQt(description));
}

void TMediaPlayer::Stop() {
    impl_->output->Stop(true);
    impl_->playing = false;
    UpdateButtons();
}

int64_t TMediaPlayer::GetPosition() const {
    if (!impl_->playing) return from_;
    return impl_->wave ? impl_->output->Position() : 0;
}

double TMediaPlayer::OutputLatencySeconds() const {
    return impl_->output->ReportedLatency();
}

bool TMediaPlayer::Playing() const {
    return impl_ && impl_->playing && !impl_->output->HeardToTheEnd();
}
