// The capture component: a ring of 8 buffers, 7 always queued at the device, each completed
// buffer handed to the users on the thread that created the recorder.
#include "AudioIn.h"
#include "Forms.h"
#include "SampleFormat.h"
#include "SysUtils.h"

#include <cstdlib>
#include <cstring>

// Captures sound through the waveIn calls and passes it on buffer by buffer. The first call that
// needs the handle opens the device with the current id, format and buffer size and queues the
// buffers; Start sets it running. Window messages then drive the ring: a filled buffer is
// published through Buffer8, Buffer16 and FramesRecorded, then told to the listeners and last to
// OnSample. Drain does the same in a direct loop when a recording ends. Close gives up the device
// and the ring's memory.
void TWaveInDeviceID::Setid(int v) {
    if (v == id_) return;
    id_ = v;
    OnChange(this);
}

void TWaveInDeviceID::Assign(TPersistent* Source) {
    if (auto* s = dynamic_cast<TWaveInDeviceID*>(Source)) Setid(s->id());
}

void TAudioLineParameters::Store(int& field, int v) {
    if (v == field) return;
    field = v;
    OnChange(this);
}

void TAudioLineParameters::SetChannels(int v) {
    Store(channels_, v);
}
void TAudioLineParameters::SetFrequency(int v) {
    Store(frequency_, v);
}
void TAudioLineParameters::SetBitsPerSample(int v) {
    Store(bitsPerSample_, v);
}

// A source that differs in all three fields fires OnChange three times, the first two while part
// of the old format still stands. A source of another type changes nothing.
void TAudioLineParameters::Assign(TPersistent* Source) {
    auto* s = dynamic_cast<TAudioLineParameters*>(Source);
    if (!s) return;
    SetChannels(s->Channels());
    SetFrequency(s->Frequency());
    SetBitsPerSample(s->BitsPerSample());
}

std::string ErrorText(MMRESULT code) {
    char text[260] = {};
    switch (waveOutGetErrorTextA(code, text, sizeof text)) {
    case MMSYSERR_BADERRNUM:
        return "MMERR_???";
    case MMSYSERR_NODRIVER:
        return "No driver present";
    case MMSYSERR_NOMEM:
        return "Unable to allocate or lock memory";
    default:
        return text;
    }
}

TRecorder::TRecorder(TComponent* AOwner)
    : TComponent(AOwner), device_(std::make_unique<TWaveInDeviceID>()),
      quality_(std::make_unique<TAudioLineParameters>()) {
    messageWindow_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    // Auto-start is decided when this message is handled, so the creator can still set AutoStart,
    // device and format after construction, as NewRecorder does.
    PostMessageA(messageWindow_, WM_USER, 0, 0);
}

TRecorder::~TRecorder() {
    // The device posts to the message window, so it is closed before the window goes.
    Stop();
    Close();
    if (messageWindow_) {
        DeallocateHWnd(messageWindow_);
        messageWindow_ = nullptr;
    }
}

void TRecorder::SetDevice(TWaveInDeviceID* v) {
    // The recorder owns v from here on; without this check, passing the present object would
    // delete it while still in use.
    if (v == device_.get()) return;
    device_.reset(v);
}

void TRecorder::SetQuality(TAudioLineParameters* v) {
    if (v == quality_.get()) return;
    quality_.reset(v);
}

void TRecorder::SetBufSize(int v) {
    bufSize_ = v;
    // Buffers get their size in Open, so an open device is closed and the next GetHandle opens it
    // with the new size.
    Close();
}

uint32_t TRecorder::SamplePos() {
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    waveInGetPosition(GetHandle(), &time, sizeof time);
    return time.u.sample;
}

HWAVEIN TRecorder::GetHandle() {
    if (!handle_) Open();
    return handle_;
}

WAVEFORMATEX TRecorder::FormatFor(int frequency, int channels, int bitsPerSample) const {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = static_cast<uint32_t>(frequency);
    f.nAvgBytesPerSec =
        static_cast<uint32_t>(int64_t(frequency) * FrameBytesOf(channels, bitsPerSample));
    f.wBitsPerSample = static_cast<uint16_t>(bitsPerSample);
    f.nBlockAlign = static_cast<uint16_t>(FrameBytesOf(f.nChannels, f.wBitsPerSample));
    f.cbSize = 0;
    return f;
}

void TRecorder::Queue(int i) {
    WAVEHDR& h = headers_[i];
    h.lpData = reinterpret_cast<char*>(bufferBlock_.data() + size_t(i) * bufferBytes_);
    h.dwBufferLength = bufferBytes_;
    // Clears WHDR_DONE from the last round, or CurrentBufferDone would take a queued buffer for a
    // filled one.
    h.dwFlags = 0;
    h.dwLoops = 0;
    MMRESULT r = waveInPrepareHeader(handle_, &h, sizeof h);
    if (r == MMSYSERR_NOERROR) r = waveInAddBuffer(handle_, &h, sizeof h);
    // A buffer the device did not take is left out of the rotation; the recording goes on.
    if (r != MMSYSERR_NOERROR) ReportFailureText("queue a capture buffer", ErrorText(r));
}

void TRecorder::Open() {
    // When Open throws, opening_ stays set: later calls return without a handle until Close, Stop,
    // Drain or Reset clears it.
    if (handle_ || opening_) return;
    opening_ = true;
    // Stereo, 1024 frames, 16 bits: 2 * 1024 * 16 / 8 = 4096 bytes a buffer. The product is taken
    // in 64 bits and a negative one becomes 0.
    bufferBytes_ = static_cast<uint32_t>(std::max<int64_t>(
        0, int64_t(quality_->Channels()) * bufSize_ * quality_->BitsPerSample() / 8));
    bufferBlock_.assign(size_t(BufferCount) * std::max<uint32_t>(1, bufferBytes_), 0);
    WAVEFORMATEX format =
        FormatFor(quality_->Frequency(), quality_->Channels(), quality_->BitsPerSample());
    auto id = static_cast<unsigned>(device_->id());
    if (MMRESULT r = waveInOpen(nullptr, id, &format, 0, 0, WAVE_FORMAT_QUERY))
        throw EInOutError("waveInOpenQuery: " + ErrorText(r));
    if (!messageWindow_) messageWindow_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    if (MMRESULT r = waveInOpen(&handle_, id, &format, reinterpret_cast<uintptr_t>(messageWindow_),
                                0, CALLBACK_WINDOW)) {
        handle_ = nullptr;
        throw EInOutError("waveInOpen: " + ErrorText(r));
    }
    // The last buffer stays free, so that BufferDone has one to queue at the first completion.
    for (int i = 0; i < BufferCount - 1; ++i)
        Queue(i);
}

void TRecorder::Close() {
    opening_ = false;
    if (handle_) {
        // The reset hands back the buffers still queued; they must be unprepared before the close,
        // and their memory may go only after it.
        waveInReset(handle_);
        for (WAVEHDR& h : headers_)
            if (h.dwFlags & WHDR_PREPARED) waveInUnprepareHeader(handle_, &h, sizeof h);
        waveInClose(handle_);
        handle_ = nullptr;
    }
    bufferBlock_.clear();
    bufferBlock_.shrink_to_fit();
    std::memset(headers_, 0, sizeof headers_);
}

// Failure shows in two ways: opening the device throws, while a refused start comes back as the
// result.
MMRESULT TRecorder::Start() {
    currentBuffer_ = 0;
    return waveInStart(GetHandle());
}

void TRecorder::Stop() {
    if (handle_) waveInStop(handle_);
    opening_ = false;
}

void TRecorder::Drain() {
    if (!handle_) return;
    // Each stop fills the buffers queued again from what the device held back.
    for (waveInStop(handle_); CurrentBufferDone(); waveInStop(handle_))
        while (handle_ && CurrentBufferDone()) {
            BufferDone();
            Notify(rnData);
            OnSample(this);
        }
    opening_ = false;
}

void TRecorder::Reset() {
    if (handle_) waveInReset(handle_);
    opening_ = false;
}

bool TRecorder::CurrentBufferDone() const {
    return headers_[currentBuffer_].dwFlags & WHDR_DONE;
}

void TRecorder::BufferDone() {
    if (!CurrentBufferDone()) return;
    int b = currentBuffer_;
    currentBuffer_ = (b + 1) % BufferCount;
    waveInUnprepareHeader(handle_, &headers_[b], sizeof(WAVEHDR));
    // Queues the buffer before b, not b itself, whose data the handlers are about to read. With b
    // = 0, buffer 7 is queued; at the next completion b = 1 and buffer 0 goes back. Buffer8 and
    // Buffer16 therefore hold good only until the next BufferDone or Close.
    int p = (b + BufferCount - 1) % BufferCount;
    Queue(p);
    Buffer8 = reinterpret_cast<uint8_t*>(headers_[b].lpData);
    Buffer16 = reinterpret_cast<int16_t*>(headers_[b].lpData);
    BytesRecorded = headers_[b].dwBytesRecorded;
    // 4096 bytes of 16-bit stereo: 4096 * 8 / 32 = 1024 frames. A format with no bits gives 0
    // instead of a division by zero.
    int frameBits = quality_->Channels() * quality_->BitsPerSample();
    FramesRecorded =
        frameBits > 0 ? static_cast<uint32_t>(int64_t(BytesRecorded) * 8 / frameBits) : 0;
}

void TRecorder::Notify(TRecorderNotify what) {
    for (const TRecorderListener& l : listeners_)
        if (l) l(this, what);
}

void TRecorder::WndProc(TMessage& Message) {
    switch (Message.Msg) {
    case MM_WIM_DATA:
        // A completion that finds no filled buffer at the ring position, or that comes from a
        // device already closed, carries no new data.
        if (!handle_ || reinterpret_cast<HWAVEIN>(Message.WParam) != handle_ ||
            !CurrentBufferDone())
            return;
        BufferDone();
        Notify(rnData);
        OnSample(this);
        return;
    case MM_WIM_STOPPED:
        if (!handle_ || reinterpret_cast<HWAVEIN>(Message.WParam) != handle_) return;
        // Set before the event, as CaptureStopped reads it to tell a lost input from a stopped
        // device.
        StopReason = Message.LParam;
        OnStopped(this);
        return;
    case MM_WIM_OPEN:
        return Notify(rnOpen);
    case MM_WIM_CLOSE:
        return Notify(rnClose);
    case WM_USER:
        if (!AutoStart || (ComponentState & csDesigning)) return;
        try {
            Start();
        } catch (const Exception& e) {
            Application->MessageBox(e.ClassName() + " " + e.Message, "AudioIn auto-start", MB_OK);
        }
        return;
    default:
        return;
    }
}

void TRecorder::AddListener(TRecorderListener listener) {
    if (!listener) return;
    // Slots fill from the last down while Notify walks up, so with no removals the newest listener
    // is told first. One added twice is told twice; with no slot free, nothing is added.
    for (int i = ListenerSlots - 1; i >= 0; --i)
        if (!listeners_[i]) {
            listeners_[i] = listener;
            if (auto* c = dynamic_cast<TComponent*>(listener.Object)) FreeNotification(c);
            return;
        }
}

void TRecorder::RemoveListener(TRecorderListener listener) {
    for (TRecorderListener& l : listeners_)
        if (l == listener) l = {};
}

void TRecorder::Notification(TComponent* AComponent, TOperation Operation) {
    // FreeNotification in AddListener brings this call when a listening component is destroyed;
    // its slots are emptied so that Notify cannot call into it.
    if (Operation == opRemove)
        for (TRecorderListener& l : listeners_)
            if (l.Object == AComponent) l = {};
    TComponent::Notification(AComponent, Operation);
}

unsigned TRecorder::DeviceCount() {
    return waveInGetNumDevs();
}

bool TRecorder::QualitySupported() {
    return FormatSupported(quality_->Frequency(), quality_->Channels(), quality_->BitsPerSample());
}

bool TRecorder::FormatSupported(int frequency, int channels, int bitsPerSample) {
    WAVEFORMATEX format = FormatFor(frequency, channels, bitsPerSample);
    // A query opens nothing and leaves handle_ alone, so a format can be tried without disturbing
    // the ring.
    return waveInOpen(nullptr, static_cast<unsigned>(device_->id()), &format, 0, 0,
                      WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
}
