// Recording into the record file with the two level meters: the window's side of the take.
#include "AudioIn.h"
#include "Main.h"

#include <optional>

namespace {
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

void TForm1::TakeEnded(RecordEnd end) {
    // A take that reached its time to stop after ends as a press of Stop ends it.
    if (end == RecordEnd::TimeReached) {
        if (Take.Running()) MediaPlayer1->Press(btStop);
        return;
    }
    if (Take.Running()) return EndRecordingWith(EndMessage(end));
    // The take was finished meanwhile (a Stop drained it): a write that failed is still told.
    if (end == RecordEnd::WriteFailed || end == RecordEnd::FileFull)
        Application->MessageBox(EndMessage(end), "RECORD FILE", MB_OK | MB_ICONWARNING);
}

void TForm1::BitBtn3Click(TObject*) {}

void TForm1::BitBtn5Click(TObject*) {
    if (PlaybackUsed) return;
    if (!TakeStopAfter())
        return EndFailedRecordStart("Type the time to stop after as m:ss, or leave it empty");
    if (!ChosenInputThere())
        return EndFailedRecordStart("The input " + Input.Input().Name +
                                        " is not connected; connect it, or choose another input",
                                    "INPUT");
    ClipLight->SetProgress(0);
    TakeInfo->SetCaption("");
    BitBtn2->SetEnabled(true);
    BitBtn3->SetEnabled(false);
    BitBtn5->SetEnabled(false);
    ClearCharts();
    MediaPlayer1->SetEnabled(true);
    // A recorder left from an earlier start would hold the device: it goes first.
    Take.FreeRecorder();
    if (!TakeRecordFileFormat())
        return EndFailedRecordStart("Can't add to this record file; choose a new record file");
    // The charts are laid out for the take's channels from its start.
    ShowChannels(Channels);
    WaveFormat format{{Channels, BitsPerSample}, SampleRate};
    Take.NewRecorder(format, Input.DeviceId(), Bind(this, &TForm1::Recorder1Sample),
                     Bind(this, &TForm1::Recorder1Stopped));
    // The record file is the playback file now, in the format it is recorded in.
    Shown.ShowTake(Take.FileName(), Take.Header(), format);
    CGauge1->SetMaxValue(MeterMaximum(BitsPerSample));
    CGauge2->SetMaxValue(MeterMaximum(BitsPerSample));
    try {
        if (!Take.Capturing() && !StartRecorder()) return;
    } catch (const EInOutError& e) {
        return EndFailedRecordStart(e.Message);
    }
    if (Take.FileName().empty()) {
        Application->MessageBox("Please enter a filename", "NO FILENAME", MB_OK | MB_ICONWARNING);
        return;
    }
    Shown.CloseFile();
    if (!Take.Begin()) return EndFailedRecordStart("Can't open record file");
    Selection.Zoomed = false;
}

// A take already in the record file decides the format of the one appended to it, and the boxes
// show it: an append never rewrites the earlier take's header to another format. False, the
// file as it is, when it holds samples no take can be appended to.
bool TForm1::TakeRecordFileFormat() {
    std::optional<WaveFormat> held;
    if (!Take.HeldFormat(held)) return false;
    if (held) {
        ShowChannels(held->Channels);
        ShowSampleWidth(held->BitsPerSample);
        ShowSampleRate(held->SampleRate);
    }
    return true;
}

bool TForm1::TakeStopAfter() {
    const std::string& text = StopAfterEdit->Text();
    if (text.find_first_not_of(' ') == std::string::npos) {
        Take.StopAfter(std::nullopt);
        return true;
    }
    std::optional<int64_t> seconds = ParseLengthText(text);
    if (!seconds || *seconds <= 0) return false;
    Take.StopAfter(seconds);
    return true;
}

// "Recording m:ss", whenever the take's whole second changes.
void TForm1::TakeSecond(int64_t second) {
    SetStatus(("Recording " + LengthText(second)).c_str(), false);
    ShowTimeLeft();
}

// What the disk and the format still hold at the take's format, in red under a minute.
void TForm1::ShowTimeLeft() {
    std::optional<int64_t> left = Take.SecondsLeft();
    if (!left) return;
    bool low = *left < 60;
    TakeInfo->Font()->SetColor(low ? clRed : clWindowText);
    TakeInfo->FontChanged();
    TakeInfo->SetCaption(low ? std::string("Less than a minute left on the disk")
                             : LengthText(*left) + " left on the disk");
}

// The take's length belongs to the take just made: it goes with the next command.
void TForm1::ClearTakeLength() {
    if (Label5->Caption().starts_with("Recording ")) SetStatus("", false);
}

// A recording that could not start leaves the window as after Stop: the player idle with Play and
// Record enabled, then says why.
void TForm1::EndFailedRecordStart(const std::string& message, const char* caption) {
    Take.FreeRecorder();
    BitBtn2->SetEnabled(false);
    EndPlayback();
    Application->MessageBox(message, caption, MB_OK | MB_ICONWARNING);
}

// A device that cannot be opened or started reaches the user as a box, the player idle: false
// when it did not start (the open's refusal is raised).
bool TForm1::StartRecorder() {
    MMRESULT r = Take.Recorder()->Start();
    if (r != MMSYSERR_NOERROR) EndFailedRecordStart(ErrorText(r));
    return r == MMSYSERR_NOERROR;
}

// The capture ended by itself: the recording ends, once this handler has returned, with every
// frame captured before the end (FinishRecording drains the recorder).
void TForm1::Recorder1Stopped(TObject*) {
    Take.CaptureStopped();
}

void TForm1::Recorder1Sample(TObject*) {
    Take.StoreBuffer();
}

void TForm1::TakeLevels(std::optional<MeterReadings> m, SampleFormat format) {
    if (!m) return ZeroMeters();
    if (Take.Tally().Clipped > 0) ClipLight->SetProgress(1);
    LeftPeak = m->Left;
    CGauge1->SetForeColor(MeterColor(LeftPeak, format.BitsPerSample));
    CGauge1->SetProgress(LeftPeak);
    if (format.Channels == 2) {
        RightPeak = m->Right;
        CGauge2->SetForeColor(MeterColor(RightPeak, format.BitsPerSample));
        CGauge2->SetProgress(RightPeak);
    }
}

void TForm1::ZeroMeters() {
    CGauge1->SetProgress(0);
    CGauge2->SetProgress(0);
}

void TForm1::BitBtn2Click(TObject*) {
    BitBtn2->SetEnabled(false);
    if (PlaybackUsed) return;
    bool recordingEnds = Take.Running();
    StopRecording();
    // With no recording to end (a playback was stopped), the shown file stays on the charts.
    if (!recordingEnds) return;
    // A record file that was never made (the device refused) is not created just to be shown.
    LoadWaveform(FileExists(Take.FileName()) ? Take.FileName() : std::string());
}

void TForm1::FinishTakeAndSay() {
    bool running = Take.Running();
    FinishRecording();
    ClearTakeLength();
    if (!running) return;
    std::string name = Take.FileName().substr(Take.FileName().find_last_of('/') + 1);
    SetStatus(("Recording ended: " + name + ", " + Take.LengthText()).c_str(), false);
}

void TForm1::FinishRecording() {
    if (!Take.Running()) return;
    Take.Drain();
    Take.FreeRecorder();
    StopRecording();
}

// Capture buffers are no longer stored, the meters fall to zero, the record file gets its sizes.
void TForm1::StopRecording() {
    bool open = Take.Running();
    ZeroMeters();
    // What the server did to the take is told beside its length.
    if (open && Take.ServerChanged()) SetStatus(("Recording " + Take.LengthText()).c_str(), false);
    bool sized = Take.Finish();
    if (!open) return;
    Shown.TakeLengthFrom(Take.FinishedBytes());
    TakeInfo->Font()->SetColor(clWindowText);
    TakeInfo->FontChanged();
    TakeInfo->SetCaption("Last take " + Take.SummaryText());
    if (!sized)
        Application->MessageBox("Can't write record file", "RECORD FILE", MB_OK | MB_ICONWARNING);
}

void TForm1::EndRecordingWith(const char* message) {
    if (!Take.Running()) return;
    FinishRecording();
    EnablePlayAndRecord();
    LoadWaveform(Take.FileName());
    Application->MessageBox(message, "RECORD FILE", MB_OK | MB_ICONWARNING);
}
