// Recording into the record file with the two level meters.
#include "AudioIn.h"
#include "Main.h"

#include <optional>

namespace {
constexpr unsigned WM_RECORD_ENDED = WM_USER + 1;
// Sizes must fit the header's 32-bit fields.
constexpr int64_t kRecordFileLimit = 0xFFFFFFFFll;

const char* EndMessage(RecordEnd end) {
    switch (end) {
    case RecordEnd::FileFull:
        return "The record file is full";
    case RecordEnd::InputLost:
        return "The recording could not keep up with the sound device";
    case RecordEnd::DeviceStopped:
        return "The sound device stopped";
    default:
        return "Can't write record file";
    }
}

TColor MeterColor(int reading, int bits) {
    switch (MeterLevelOf(reading, bits)) {
    case MeterLevel::Red:
        return clRed;
    case MeterLevel::Yellow:
        return clYellow;
    default:
        return clGreen;
    }
}
} // namespace

void TForm1::WindowMessage(TMessage& m) {
    if (m.Msg != WM_RECORD_ENDED) return;
    auto end = RecordEnd(m.WParam);
    if (TakeRunning()) return EndRecordingWith(EndMessage(end));
    // The take was finished meanwhile (a Stop drained it): a write that failed is still told.
    if (end == RecordEnd::WriteFailed || end == RecordEnd::FileFull)
        Application->MessageBox(EndMessage(end), "RECORD FILE", MB_OK | MB_ICONWARNING);
}

void TForm1::BitBtn3Click(TObject*) {}

void TForm1::BitBtn5Click(TObject*) {
    if (PlaybackUsed) return;
    BitBtn2->SetEnabled(true);
    BitBtn3->SetEnabled(false);
    BitBtn5->SetEnabled(false);
    ClearCharts();
    MediaPlayer1->SetEnabled(true);
    // A recorder left from an earlier start would hold the device: it goes first.
    FreeRecorder();
    if (!TakeRecordFileFormat())
        return EndFailedRecordStart("Can't add to this record file; choose a new record file");
    // The charts are laid out for the take's channels from its start.
    ShowChannels(Channels);
    Recorder = std::make_unique<TRecorder>(nullptr);
    // Started here, once: a start that fails or does not answer is a failed Record.
    Recorder->AutoStart = false;
    Shown.Header = BuildWaveHeader(Channels, SampleRate, BitsPerSample);
    // The record file is the playback file now, in the format it is recorded in.
    Shown.Show(Channels, BitsPerSample, SampleRate, WaveHeaderBytes);
    RecordBufferSamples = RecordBufferFrames(Channels);
    CGauge1->SetMaxValue(MeterMaximum(BitsPerSample));
    CGauge2->SetMaxValue(MeterMaximum(BitsPerSample));
    ConfigureRecorder();
    try {
        if (!Recording() && !StartRecorder()) return;
    } catch (const EInOutError& e) {
        return EndFailedRecordStart(e.Message);
    }
    if (RecordFileName.empty()) {
        Application->MessageBox("Please enter a filename", "NO FILENAME", MB_OK | MB_ICONWARNING);
        return;
    }
    if (!OpenRecordFile()) return EndFailedRecordStart("Can't open record file");
    take_ = TakeState::Recording;
    TApplication::FinishAtAbruptEnd([this] { SizeHeaderAtAbruptEnd(); });
    Zoomed = false;
    ShowRecordedLength(true);
}

// "Recording m:ss" from the frames in the record file, whenever the whole second changes.
void TForm1::ShowRecordedLength(bool always) {
    int64_t bytesPerSecond = int64_t(Shown.SampleRate) * std::max(1, Shown.Format().FrameBytes());
    int64_t second = recordedBytes_ / bytesPerSecond;
    if (!always && second == recordedSecondShown_) return;
    recordedSecondShown_ = second;
    SetStatus(("Recording " + LengthText(second)).c_str(), false);
}

// The take's length, m:ss, and what its sound server did to it, if anything: "0:42, input
// changed, 16.2 s of input lost".
std::string TForm1::TakeLengthText() const {
    int64_t bytesPerSecond = int64_t(Shown.SampleRate) * std::max(1, Shown.Format().FrameBytes());
    std::string text = LengthText(recordedBytes_ / bytesPerSecond);
    if (inputMoves_ > 0) text += ", input changed";
    if (framesMissed_ <= 0) return text;
    char lost[64];
    std::snprintf(lost, sizeof lost, ", %.1f s of input lost",
                  double(framesMissed_) / std::max(1, Shown.SampleRate));
    return text + lost;
}

// The take's length belongs to the take just made: it goes with the next command.
void TForm1::ClearTakeLength() {
    if (Label5->Caption().starts_with("Recording ")) SetStatus("", false);
}

// A recording that could not start leaves the window as after Stop: the player idle with Play and
// Record enabled, then says why.
void TForm1::EndFailedRecordStart(const std::string& message) {
    FreeRecorder();
    BitBtn2->SetEnabled(false);
    EndPlayback();
    Application->MessageBox(message, "RECORD FILE", MB_OK | MB_ICONWARNING);
}

// A device that cannot be opened or started reaches the user as a box, the player idle: false
// when it did not start (the open's refusal is raised).
bool TForm1::StartRecorder() {
    MMRESULT r = Recorder->Start();
    if (r != MMSYSERR_NOERROR) EndFailedRecordStart(ErrorText(r));
    return r == MMSYSERR_NOERROR;
}

void TForm1::ConfigureRecorder() {
    Recorder->Quality()->SetChannels(Channels);
    Recorder->SetBufSize(RecordBufferSamples);
    Recorder->Quality()->SetBitsPerSample(BitsPerSample);
    Recorder->Quality()->SetFrequency(SampleRate);
    Recorder->OnSample = Bind(this, &TForm1::Recorder1Sample);
    Recorder->OnStopped = Bind(this, &TForm1::Recorder1Stopped);
}

// The capture ended by itself: the recording ends, once this handler has returned, with every
// frame captured before the end (FinishRecording drains the recorder).
void TForm1::Recorder1Stopped(TObject*) {
    if (take_ != TakeState::Recording) return;
    take_ = TakeState::Ending;
    RecordEnd end =
        Recorder->StopReason == WIM_INPUT_LOST ? RecordEnd::InputLost : RecordEnd::DeviceStopped;
    PostMessageA(messageWindow_, WM_RECORD_ENDED, uintptr_t(end), 0);
}

// Every frame the recorder captured reaches the record file before the take ends, as long as
// the file takes them.
void TForm1::DrainRecorder() {
    NoteServerChanges();
    if (Recorder && Recording()) Recorder->Drain();
}

void TForm1::FreeRecorder() {
    NoteServerChanges();
    Recorder.reset();
}

void TForm1::NoteServerChanges() {
    if (!Recorder || !TakeRunning()) return;
    framesMissed_ = Recorder->FramesMissed();
    inputMoves_ = Recorder->InputMoves();
}

// A take already in the record file decides the format of the one appended to it, and the boxes
// show it: an append never rewrites the earlier take's header to another format. False, with
// the file left as it is, when it holds samples that are no recording in a format of the boxes.
bool TForm1::TakeRecordFileFormat() {
    if (RecordFileName.empty() || !FileExists(RecordFileName)) return true;
    ScopedFileHandle file(FileOpen(RecordFileName, fmOpenRead));
    if (!file.Valid()) return false;
    int64_t length = FileSeek(file.Get(), 0, soFromEnd);
    if (length >= 0 && length <= WaveHeaderBytes) return true; // no samples to keep
    WaveFileHeader held{};
    int64_t got = FileReadAt(file.Get(), 0, &held, sizeof held);
    if (length < 0 || !TakesAppend(held, got)) return false;
    ShowChannels(held.ChannelCount);
    ShowSampleWidth(held.SampleBits);
    ShowSampleRate(static_cast<int>(held.SamplesPerSec));
    return true;
}

bool TForm1::OpenRecordFile() {
    Shown.CloseFile();
    if (!OpenOrCreateFile(RecordFileName, fmOpenReadWrite)) {
        DeleteFile(RecordFileName);
        return false;
    }
    bool ok = FileSeek(Shown.FileHandle(), 0, soFromBeginning) == 0 &&
              FileWrite(Shown.FileHandle(), &Shown.Header, sizeof Shown.Header) ==
                  int64_t(sizeof Shown.Header);
    int64_t end = ok ? FileSeek(Shown.FileHandle(), 0, soFromEnd) : -1;
    ok = end >= WaveHeaderBytes;
    // A frame cut short by a crash at the file's end is written over: frames stay aligned.
    int64_t torn = ok ? (end - WaveHeaderBytes) % FrameBytesOf(Channels, BitsPerSample) : 0;
    if (torn) end = FileSeek(Shown.FileHandle(), end - torn, soFromBeginning);
    ok = end >= WaveHeaderBytes;
    recordedBytes_ = ok ? end - WaveHeaderBytes : 0;
    framesMissed_ = 0;
    inputMoves_ = 0;
    headerSecond_ =
        recordedBytes_ /
        std::max<int64_t>(1, int64_t(SampleRate) * FrameBytesOf(Channels, BitsPerSample));
    if (!ok) {
        // A record file that holds no header is no wave file: it is not left behind.
        Shown.CloseFile();
        DeleteFile(RecordFileName);
    }
    return ok;
}

bool TForm1::WriteRecordBuffer(const uint8_t* data, int64_t bytes) {
    return FileWrite(Shown.FileHandle(), data, bytes) == bytes;
}

void TForm1::Recorder1Sample(TObject*) {
    if (!Recording()) return ZeroMeters();
    TAudioLineParameters* q = Recorder->Quality();
    SampleFormat format{q->Channels(), q->BitsPerSample()};
    bool known = (format.Channels == 1 || format.Channels == 2) &&
                 (format.BitsPerSample == 8 || format.BitsPerSample == 16);
    int frames = std::min<int>(Recorder->BufSize(), static_cast<int>(Recorder->FramesRecorded));
    if (known && frames > 0) {
        std::optional<RecordEnd> end = StoreRecordBuffer(int64_t(frames) * format.FrameBytes());
        if (end) {
            // The recording ends once this handler has returned.
            take_ = TakeState::Broken;
            PostMessageA(messageWindow_, WM_RECORD_ENDED, uintptr_t(*end), 0);
            return;
        }
    }
    ShowMeters(BufferPeaks(Recorder->Buffer8, known ? frames : 0, format), format);
}

// Appends the capture buffer to the record file, unless it would pass the size limit.
std::optional<RecordEnd> TForm1::StoreRecordBuffer(int64_t bytes) {
    int64_t position = FileSeek(Shown.FileHandle(), 0, soFromCurrent);
    if (position + bytes > kRecordFileLimit) return RecordEnd::FileFull;
    if (!WriteRecordBuffer(Recorder->Buffer8, bytes)) return RecordEnd::WriteFailed;
    recordedBytes_ = position + bytes - WaveHeaderBytes;
    ShowRecordedLength(false);
    KeepHeaderCurrent(position + bytes);
    return std::nullopt;
}

// Once a second of the take its data is sent to the disk in the background; once it is there,
// the header's sizes count it, written in place. A take cut off by a kill or a power cut reads
// to its last synced second, and its header never claims bytes the disk did not get. Sizes that
// cannot be synced or written now are at the next second, or at Stop, which says so when it
// fails.
void TForm1::KeepHeaderCurrent(int64_t fileBytes) {
    std::optional<bool> synced = takeSync_.TakeOutcome();
    if (synced && *synced) WriteHeaderSizes(syncedBytes_, fileBytes);
    if (recordedSecondShown_ <= headerSecond_ || takeSync_.Running()) return;
    headerSecond_ = recordedSecondShown_;
    syncedBytes_ = fileBytes;
    takeSync_.Start(Shown.FileHandle());
}

// The sizes of a file of counted bytes into the header; appends go on at fileBytes.
void TForm1::WriteHeaderSizes(int64_t counted, int64_t fileBytes) {
    WaveFileHeader sized = Shown.Header;
    if (SetSizesFromLength(sized, counted) && WriteSizeField(DataSizeOffset, sized.DataSize))
        WriteSizeField(RiffSizeOffset, sized.RiffSize);
    FileSeek(Shown.FileHandle(), fileBytes, soFromBeginning);
}

void TForm1::ShowMeters(MeterReadings m, SampleFormat format) {
    LeftPeak = m.Left;
    CGauge1->SetForeColor(MeterColor(LeftPeak, format.BitsPerSample));
    CGauge1->SetProgress(LeftPeak);
    if (format.Channels == 2) {
        RightPeak = m.Right;
        CGauge2->SetForeColor(MeterColor(RightPeak, format.BitsPerSample));
        CGauge2->SetProgress(RightPeak);
    }
}

void TForm1::ZeroMeters() {
    CGauge1->SetProgress(0);
    CGauge2->SetProgress(0);
}

// Writes the file's sizes into its header and closes it. Where they cannot be written, the
// header keeps the sizes 0 of a recording never finished, which the loader reads by the file's
// length: a wrong size is never written.
bool TForm1::PatchRecordFile() {
    takeSync_.Wait();
    int64_t length = FileSeek(Shown.FileHandle(), 0, soFromEnd);
    Shown.Length = length;
    WaveFileHeader sized = Shown.Header;
    // The take's last frames reach the disk before the sizes count them.
    bool ok = FileFlush(Shown.FileHandle()) && SetSizesFromLength(sized, length) &&
              WriteSizeField(RiffSizeOffset, sized.RiffSize) &&
              WriteSizeField(DataSizeOffset, sized.DataSize);
    if (!ok) {
        ReportFailure("write the sizes into the header of", RecordFileName);
        WriteSizeField(RiffSizeOffset, 0);
        WriteSizeField(DataSizeOffset, 0); // a size kept during the take no longer holds
    }
    Shown.CloseFile();
    return ok;
}

bool TForm1::WriteSizeField(int64_t offset, uint32_t value) {
    return FileSeek(Shown.FileHandle(), offset, soFromBeginning) == offset &&
           FileWrite(Shown.FileHandle(), &value, sizeof value) == int64_t(sizeof value);
}

void TForm1::BitBtn2Click(TObject*) {
    BitBtn2->SetEnabled(false);
    if (PlaybackUsed) return;
    bool recordingEnds = TakeRunning();
    StopRecording();
    // With no recording to end (a playback was stopped), the shown file stays on the charts.
    if (!recordingEnds) return;
    // A record file that was never made (the device refused) is not created just to be shown.
    LoadWaveform(FileExists(RecordFileName) ? RecordFileName : std::string());
}

void TForm1::FinishTakeAndSay() {
    bool running = TakeRunning();
    FinishRecording();
    ClearTakeLength();
    if (!running) return;
    std::string name = RecordFileName.substr(RecordFileName.find_last_of('/') + 1);
    SetStatus(("Recording ended: " + name + ", " + TakeLengthText()).c_str(), false);
}

void TForm1::FinishRecording() {
    if (!TakeRunning()) return;
    DrainRecorder();
    FreeRecorder();
    StopRecording();
}

// The program ends at once under a take (its display went away): the header counts what the
// file holds, as the close button's ending would leave it.
void TForm1::SizeHeaderAtAbruptEnd() {
    if (!RecordFileOpen()) return;
    takeSync_.Wait();
    int64_t length = FileSeek(Shown.FileHandle(), 0, soFromEnd);
    WriteHeaderSizes(length, length);
}

// Capture buffers are no longer stored, the meters fall to zero, the record file gets its sizes.
void TForm1::StopRecording() {
    TApplication::FinishAtAbruptEnd({});
    bool open = RecordFileOpen();
    take_ = TakeState::Idle;
    ZeroMeters();
    // What the server did to the take is told beside its length.
    if (open && (framesMissed_ > 0 || inputMoves_ > 0))
        SetStatus(("Recording " + TakeLengthText()).c_str(), false);
    if (open && !PatchRecordFile())
        Application->MessageBox("Can't write record file", "RECORD FILE", MB_OK | MB_ICONWARNING);
}

void TForm1::EndRecordingWith(const char* message) {
    if (!TakeRunning()) return;
    FinishRecording();
    EnablePlayAndRecord();
    LoadWaveform(RecordFileName);
    Application->MessageBox(message, "RECORD FILE", MB_OK | MB_ICONWARNING);
}
