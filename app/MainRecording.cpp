// Recording into the record file with the two level meters.
#include "AudioIn.h"
#include "Main.h"

namespace {
constexpr unsigned WM_RECORD_ENDED = WM_USER + 1;
// Sizes must fit the header's 32-bit fields.
constexpr int64_t kRecordFileLimit = 0xFFFFFFFFll;
const char* const kEndMessages[] = {"Can't write record file", "The record file is full"};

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
    if (m.Msg == WM_RECORD_ENDED) EndRecordingWith(kEndMessages[m.WParam]);
}

void TForm1::BitBtn3Click(TObject*) {}

void TForm1::BitBtn5Click(TObject*) {
    if (PlaybackUsed) return;
    BitBtn2->SetEnabled(true);
    BitBtn3->SetEnabled(false);
    BitBtn5->SetEnabled(false);
    Series1->Clear();
    Series2->Clear();
    MediaPlayer1->SetEnabled(true);
    // A recorder left from an earlier start would hold the device: it goes first.
    delete Recorder;
    Recorder = new TRecorder(this);
    Header = BuildWaveHeader(Channels, SampleRate, BitsPerSample);
    RecordBufferSamples = Channels == 2 ? 1024 : 256;
    CGauge1->SetMaxValue(MeterMaximum(BitsPerSample));
    CGauge2->SetMaxValue(MeterMaximum(BitsPerSample));
    Recorder->Quality()->SetChannels(Channels);
    Recorder->SetBufSize(RecordBufferSamples);
    Recorder->Quality()->SetBitsPerSample(BitsPerSample);
    Recorder->Quality()->SetFrequency(SampleRate);
    Recorder->OnSample = Bind(this, &TForm1::Recorder1Sample);
    if (!Recording) Recorder->Start();
    if (RecordFileName.empty()) {
        Application->MessageBox("Please enter a filename", "NO FILENAME", MB_OK | MB_ICONWARNING);
        return;
    }
    if (!OpenRecordFile()) {
        delete Recorder;
        Recorder = nullptr;
        Application->MessageBox("Can't open record file", "RECORD FILE", MB_OK | MB_ICONWARNING);
        return;
    }
    Recording = true;
    RecordFileOpen = true;
    Zoomed = false;
}

bool TForm1::OpenRecordFile() {
    if (FileHandle != 0 && FileHandle != -1) FileClose(FileHandle);
    OpenOrCreateFile(RecordFileName, fmOpenReadWrite);
    if (FileHandle == -1) {
        FileHandle = 0;
        return false;
    }
    bool ok = FileSeek(FileHandle, 0, 0) == 0 &&
              FileWrite(FileHandle, &Header, sizeof Header) == int64_t(sizeof Header) &&
              FileSeek(FileHandle, 0, 2) >= WaveHeaderBytes;
    if (!ok) {
        FileClose(FileHandle);
        FileHandle = 0;
    }
    return ok;
}

bool TForm1::WriteRecordBuffer(const uint8_t* data, int64_t bytes) {
    return FileWrite(FileHandle, data, bytes) == bytes;
}

void TForm1::Recorder1Sample(TObject*) {
    if (!Recording) {
        CGauge1->SetProgress(0);
        CGauge2->SetProgress(0);
        return;
    }
    TAudioLineParameters* q = Recorder->Quality();
    SampleFormat format{q->Channels(), q->BitsPerSample()};
    bool known = (format.Channels == 1 || format.Channels == 2) &&
                 (format.BitsPerSample == 8 || format.BitsPerSample == 16);
    int frames = std::min<int>(Recorder->BufSize(), static_cast<int>(Recorder->FramesRecorded));
    if (known && frames > 0) {
        int64_t bytes = int64_t(frames) * format.FrameBytes();
        int64_t position = FileSeek(FileHandle, 0, 1);
        int end = -1;
        if (position + bytes > kRecordFileLimit)
            end = 1;
        else if (!WriteRecordBuffer(Recorder->Buffer8, bytes))
            end = 0;
        if (end >= 0) {
            // The recording ends once this handler has returned.
            Recording = false;
            PostMessageA(messageWindow_, WM_RECORD_ENDED, uintptr_t(end), 0);
            return;
        }
    }
    MeterReadings m = BufferPeaks(Recorder->Buffer8, known ? frames : 0, format);
    LeftPeak = m.Left;
    CGauge1->SetForeColor(MeterColor(LeftPeak, format.BitsPerSample));
    CGauge1->SetProgress(LeftPeak);
    if (format.Channels == 2) {
        RightPeak = m.Right;
        CGauge2->SetForeColor(MeterColor(RightPeak, format.BitsPerSample));
        CGauge2->SetProgress(RightPeak);
    }
}

void TForm1::PatchRecordFile() {
    int64_t length = FileSeek(FileHandle, 0, 2);
    uint32_t riffSize = static_cast<uint32_t>(length - 8);
    uint32_t dataSize = static_cast<uint32_t>(length - WaveHeaderBytes);
    FileSeek(FileHandle, 4, 0);
    FileWrite(FileHandle, &riffSize, 4);
    FileSeek(FileHandle, 40, 0);
    FileWrite(FileHandle, &dataSize, 4);
    FileClose(FileHandle);
    FileHandle = 0;
    RecordFileOpen = false;
}

void TForm1::BitBtn2Click(TObject*) {
    BitBtn2->SetEnabled(false);
    if (PlaybackUsed) return;
    bool recordingEnds = Recording || RecordFileOpen;
    Recording = false;
    CGauge1->SetProgress(0);
    CGauge2->SetProgress(0);
    // With no recording to end (a playback was stopped), the shown file stays on the charts.
    if (!recordingEnds) return;
    if (RecordFileOpen) PatchRecordFile();
    // A record file that was never made (the device refused) is not created just to be shown.
    LoadWaveform(FileExists(RecordFileName) ? RecordFileName : std::string());
}

void TForm1::FinishRecording() {
    if (!Recording && !RecordFileOpen) return;
    delete Recorder;
    Recorder = nullptr;
    Recording = false;
    CGauge1->SetProgress(0);
    CGauge2->SetProgress(0);
    if (RecordFileOpen) PatchRecordFile();
}

void TForm1::EndRecordingWith(const char* message) {
    if (!RecordFileOpen) return;
    FinishRecording();
    EnablePlayAndRecord();
    LoadWaveform(RecordFileName);
    Application->MessageBox(message, "RECORD FILE", MB_OK | MB_ICONWARNING);
}
