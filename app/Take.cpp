// The take: the record file, its header kept current, the recorder and the take's end.
#include "Take.h"

#include "AudioIn.h"
#include "Forms.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr unsigned WM_TAKE_ENDED = WM_USER + 1;
// Sizes must fit the header's 32-bit fields.
constexpr int64_t kRecordFileLimit = 0xFFFFFFFFll;

bool KnownFrame(SampleFormat f) {
    return (f.Channels == 1 || f.Channels == 2) && (f.BitsPerSample == 8 || f.BitsPerSample == 16);
}
} // namespace

RecordTake::RecordTake(TakeWindow& window)
    : window_(window), messageWindow_(AllocateHWnd([this](TMessage& m) { Message(m); })) {}

RecordTake::~RecordTake() {
    if (Running()) TApplication::FinishAtAbruptEnd({});
    recorder_.reset();
    DeallocateHWnd(messageWindow_);
}

void RecordTake::Message(TMessage& m) {
    if (m.Msg == WM_TAKE_ENDED) window_.TakeEnded(RecordEnd(m.WParam));
}

void RecordTake::ChooseFile(const std::string& name) {
    if (!Running()) fileName_ = name;
}

bool RecordTake::HeldFormat(std::optional<WaveFormat>& held) const {
    held.reset();
    if (fileName_.empty() || !FileExists(fileName_)) return true;
    ScopedFileHandle file(FileOpen(fileName_, fmOpenRead));
    if (!file.Valid()) return false;
    int64_t length = FileSeek(file.Get(), 0, soFromEnd);
    if (length >= 0 && length <= WaveHeaderBytes) return true; // no samples to keep
    WaveFileHeader h{};
    int64_t got = FileReadAt(file.Get(), 0, &h, sizeof h);
    if (length < 0 || !TakesAppend(h, got)) return false;
    held = WaveFormat{{h.ChannelCount, h.SampleBits}, static_cast<int>(h.SamplesPerSec)};
    return true;
}

TRecorder& RecordTake::NewRecorder(WaveFormat format, unsigned device, TNotifyEvent sample,
                                   TNotifyEvent stopped) {
    FreeRecorder();
    format_ = format;
    header_ = BuildWaveHeader(format.Channels, format.SampleRate, format.BitsPerSample);
    recorder_ = std::make_unique<TRecorder>(nullptr);
    recorder_->Device()->Setid(static_cast<int>(device));
    // Started by the window, once: a start that fails or does not answer is a failed Record.
    recorder_->AutoStart = false;
    recorder_->Quality()->SetChannels(format.Channels);
    recorder_->SetBufSize(RecordBufferFrames(format.Channels));
    recorder_->Quality()->SetBitsPerSample(format.BitsPerSample);
    recorder_->Quality()->SetFrequency(format.SampleRate);
    recorder_->OnSample = sample;
    recorder_->OnStopped = stopped;
    return *recorder_;
}

bool RecordTake::Begin() {
    if (Running() || !OpenFile()) return false;
    state_ = TakeState::Recording;
    startBytes_ = recordedBytes_;
    limitBytes_ = stopAfter_ ? *stopAfter_ * BytesPerSecond() : -1;
    tally_ = ClipTally();
    overflowed_ = false;
    TApplication::FinishAtAbruptEnd([this] { SizeAtAbruptEnd(); });
    secondTold_ = recordedBytes_ / BytesPerSecond();
    window_.TakeSecond(secondTold_);
    return true;
}

bool RecordTake::OpenFile() {
    if (!FileExists(fileName_)) FileClose(FileCreate(fileName_));
    file_ = ScopedFileHandle(FileOpen(fileName_, fmOpenReadWrite));
    if (!file_.Valid()) {
        DeleteFile(fileName_);
        return false;
    }
    bool ok = FileSeek(file_.Get(), 0, soFromBeginning) == 0 &&
              FileWrite(file_.Get(), &header_, sizeof header_) == int64_t(sizeof header_);
    int64_t end = ok ? FileSeek(file_.Get(), 0, soFromEnd) : -1;
    ok = end >= WaveHeaderBytes;
    // A frame cut short by a crash at the file's end is written over: frames stay aligned.
    int64_t torn = ok ? (end - WaveHeaderBytes) % format_.FrameBytes() : 0;
    if (torn) end = FileSeek(file_.Get(), end - torn, soFromBeginning);
    ok = end >= WaveHeaderBytes;
    recordedBytes_ = ok ? end - WaveHeaderBytes : 0;
    framesMissed_ = 0;
    inputMoves_ = 0;
    headerSecond_ = recordedBytes_ / BytesPerSecond();
    if (!ok) {
        // A record file that holds no header is no wave file: it is not left behind.
        file_.Close();
        DeleteFile(fileName_);
    }
    return ok;
}

void RecordTake::StoreBuffer() {
    if (!Capturing()) return window_.TakeLevels(std::nullopt, format_);
    TAudioLineParameters* q = recorder_->Quality();
    SampleFormat format{q->Channels(), q->BitsPerSample()};
    bool known = KnownFrame(format);
    int frames = std::min<int>(recorder_->BufSize(), static_cast<int>(recorder_->FramesRecorded));
    if (known && frames > 0) {
        int64_t bytes = BytesBeforeLimit(int64_t(frames) * format.FrameBytes());
        std::optional<RecordEnd> end = Append(recorder_->Buffer8, bytes);
        if (end) return EndWith(TakeState::Broken, *end);
        tally_.Add(recorder_->Buffer8, bytes / format.FrameBytes(), format);
        if (TakeBytes() == limitBytes_) EndWith(TakeState::Reached, RecordEnd::TimeReached);
    }
    window_.TakeLevels(BufferPeaks(recorder_->Buffer8, known ? frames : 0, format), format);
}

// What of a buffer of bytes the take keeps before the time it stops after.
int64_t RecordTake::BytesBeforeLimit(int64_t bytes) const {
    return limitBytes_ < 0 ? bytes : std::min(bytes, limitBytes_ - TakeBytes());
}

void RecordTake::CaptureStopped() {
    if (state_ != TakeState::Recording) return;
    bool lost = recorder_ && recorder_->StopReason == WIM_INPUT_LOST;
    overflowed_ = lost;
    EndWith(TakeState::Ending, lost ? RecordEnd::InputLost : RecordEnd::DeviceStopped);
}

// The window hears of the end once the handler that found it has returned.
void RecordTake::EndWith(TakeState state, RecordEnd end) {
    state_ = state;
    PostMessageA(messageWindow_, WM_TAKE_ENDED, uintptr_t(end), 0);
}

// Appends a capture buffer to the record file, unless it would pass the size limit.
std::optional<RecordEnd> RecordTake::Append(const uint8_t* data, int64_t bytes) {
    int64_t position = FileSeek(file_.Get(), 0, soFromCurrent);
    if (position + bytes > kRecordFileLimit) return RecordEnd::FileFull;
    if (FileWrite(file_.Get(), data, bytes) != bytes) return RecordEnd::WriteFailed;
    recordedBytes_ = position + bytes - WaveHeaderBytes;
    int64_t second = recordedBytes_ / BytesPerSecond();
    if (second != secondTold_) {
        secondTold_ = second;
        window_.TakeSecond(second);
    }
    KeepHeaderCurrent(position + bytes);
    return std::nullopt;
}

// Once a second of the take its data is sent to the disk in the background; once it is there,
// the header's sizes count it, written in place. A take cut off by a kill or a power cut reads
// to its last synced second, and its header never claims bytes the disk did not get. Sizes that
// cannot be synced or written now are at the next second, or at Finish, which says so when it
// fails.
void RecordTake::KeepHeaderCurrent(int64_t fileBytes) {
    std::optional<bool> synced = sync_.TakeOutcome();
    if (synced && *synced) WriteHeaderSizes(syncedBytes_, fileBytes);
    if (secondTold_ <= headerSecond_ || sync_.Running()) return;
    headerSecond_ = secondTold_;
    syncedBytes_ = fileBytes;
    sync_.Start(file_.Get());
}

// The sizes of a file of counted bytes into the header; appends go on at fileBytes.
void RecordTake::WriteHeaderSizes(int64_t counted, int64_t fileBytes) {
    WaveFileHeader sized = header_;
    if (SetSizesFromLength(sized, counted) && WriteSizeField(DataSizeOffset, sized.DataSize))
        WriteSizeField(RiffSizeOffset, sized.RiffSize);
    FileSeek(file_.Get(), fileBytes, soFromBeginning);
}

bool RecordTake::WriteSizeField(int64_t offset, uint32_t value) {
    return FileSeek(file_.Get(), offset, soFromBeginning) == offset &&
           FileWrite(file_.Get(), &value, sizeof value) == int64_t(sizeof value);
}

void RecordTake::Drain() {
    NoteServerChanges();
    if (recorder_ && Capturing()) recorder_->Drain();
}

void RecordTake::FreeRecorder() {
    NoteServerChanges();
    recorder_.reset();
}

void RecordTake::NoteServerChanges() {
    if (!recorder_ || !Running()) return;
    framesMissed_ = recorder_->FramesMissed();
    inputMoves_ = recorder_->InputMoves();
}

bool RecordTake::Finish() {
    TApplication::FinishAtAbruptEnd({});
    bool open = Running();
    state_ = TakeState::Idle;
    if (!open) return true;
    sync_.Wait();
    int64_t length = FileSeek(file_.Get(), 0, soFromEnd);
    finishedBytes_ = length;
    WaveFileHeader sized = header_;
    // The take's last frames reach the disk before the sizes count them.
    bool ok = FileFlush(file_.Get()) && SetSizesFromLength(sized, length) &&
              WriteSizeField(RiffSizeOffset, sized.RiffSize) &&
              WriteSizeField(DataSizeOffset, sized.DataSize);
    if (!ok) {
        ReportFailure("write the sizes into the header of", fileName_);
        WriteSizeField(RiffSizeOffset, 0);
        WriteSizeField(DataSizeOffset, 0); // a size kept during the take no longer holds
    }
    file_.Close();
    return ok;
}

void RecordTake::SizeAtAbruptEnd() {
    if (!Running()) return;
    sync_.Wait();
    int64_t length = FileSeek(file_.Get(), 0, soFromEnd);
    WriteHeaderSizes(length, length);
}

int64_t RecordTake::BytesPerSecond() const {
    return std::max<int64_t>(1, format_.BytesPerSecond());
}

std::string RecordTake::LengthText() const {
    return ::LengthText(recordedBytes_ / BytesPerSecond()) + ServerText();
}

// What the sound server did to the take: ", input changed, 16.2 s of input lost".
std::string RecordTake::ServerText() const {
    std::string text = inputMoves_ > 0 ? ", input changed" : "";
    if (framesMissed_ <= 0) return text;
    char lost[64];
    std::snprintf(lost, sizeof lost, ", %.1f s of input lost",
                  double(framesMissed_) / std::max(1, format_.SampleRate));
    return text + lost;
}

std::string RecordTake::SummaryText() const {
    std::string text = ::LengthText(TakeBytes() / BytesPerSecond()) + ", peak " +
                       PeakText(tally_.Peak, format_.BitsPerSample) + ", " +
                       std::to_string(tally_.Clipped) +
                       (tally_.Clipped == 1 ? " clipped sample" : " clipped samples");
    return text + ServerText() + (overflowed_ ? ", frames lost to an overflow" : "");
}

std::optional<int64_t> RecordTake::SecondsLeft() const {
    if (!Running()) return std::nullopt;
    int64_t fileBytes = WaveHeaderBytes + recordedBytes_;
    int64_t left = kRecordFileLimit - fileBytes;
    std::optional<int64_t> free = DiskBytesFree(fileName_);
    if (free) left = std::min(left, *free);
    return std::max<int64_t>(0, left) / BytesPerSecond();
}
