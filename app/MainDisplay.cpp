// Showing a wave file in the charts, and choosing the record and playback files.
#include "EditCommands.h"
#include "Main.h"
#include "SampleMath.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {
// Below this distance between points, reading blocks costs less than one call per point.
constexpr int64_t kChunkedStride = 8192;
constexpr int64_t kBlockBytes = 256 << 10;
} // namespace

bool NameTooLong(const std::string& name) {
    return name.size() > 255;
}

std::string CompleteName(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".wav" : name;
}

bool TForm1::OpenOrCreateFile(const std::string& name, int mode) {
    return Shown.OpenOrCreate(name, mode);
}

void TForm1::ClearCharts() {
    Series1->Clear();
    Series2->Clear();
}

void TForm1::LoadWaveform(const std::string& name) {
    ShowWaveform(name);
    DescribeCharts(name);
}

// For a screen reader: the shown file's name (without its folder) and length, or "empty".
void TForm1::DescribeCharts(const std::string& name) {
    std::string text = "empty";
    if (Shown.IsShown()) {
        int64_t bytesPerSecond =
            int64_t(Shown.Format().SampleRate) * std::max(1, Shown.Format().FrameBytes());
        text = name.substr(name.find_last_of('/') + 1) + ", " +
               TimeLabel(double(Shown.DataBytes()) / double(bytesPerSecond), 1);
    }
    Chart1->SetAccessibleDescription(text);
    Chart2->SetAccessibleDescription(text);
}

void TForm1::ShowWaveform(const std::string& name) {
    if (!CheckBox5->Checked()) return;
    ClearCharts();
    // Every file is shown whole: a zoom of the file before does not carry over.
    UndoZoomBoth();
    Shown.CloseFile();
    Shown.Forget();
    if (name.empty()) {
        Chart1->Repaint();
        Chart2->Repaint();
        return;
    }
    if (!FileExists(name)) return ReportMissingFile();
    int handle = FileOpen(name, fmOpenRead);
    if (handle == -1) return RefuseLoad();
    Shown.HoldOpen(handle);
    // nullopt: the file could not be read, as against a file that is not a wave file.
    std::optional<HeaderCheck> check = ReadShownHeader(name);
    bool whole = check == HeaderCheck::Ok && AddPoints(Shown.FileHandle());
    Shown.CloseFile();
    if (!check || (check == HeaderCheck::Ok && !whole)) return RefuseLoad();
    if (check != HeaderCheck::Ok) {
        Application->MessageBox(HeaderCheckMessage(*check), "FORMAT ERROR", MB_OK | MB_ICONWARNING);
        return;
    }
    Chart1->BottomAxis.SetDesiredIncrement(double(Shown.PointStep()) / Shown.Format().SampleRate);
    Chart1->Repaint();
    Chart2->Repaint();
}

std::string TForm1::AxisTime(double point, double pointsBetweenLabels) const {
    double secondsPerPoint = double(Shown.PointStep()) / std::max(1, Shown.Format().SampleRate);
    return TimeLabel(point * secondsPerPoint, pointsBetweenLabels * secondsPerPoint);
}

void TForm1::ReportMissingFile() {
    Application->MessageBox("File not found", "PLAYBACK FILE", MB_OK | MB_ICONWARNING);
}

void TForm1::RefuseLoad() {
    Application->MessageBox("Can't load file", "FILE ERROR", MB_OK | MB_ICONWARNING);
}

// Reads the open file's header, decides on it by the loader's rules, and takes into the attribute
// boxes what the rules passed before the first failing one let it show: a file that fails a
// later rule keeps what the earlier ones showed. Nothing when the file cannot be read.
std::optional<HeaderCheck> TForm1::ReadShownHeader(const std::string& name) {
    WaveFileHeader read{};
    int64_t got = Shown.ReadHeader(read);
    if (got < 0) return std::nullopt;
    size_t passed = HeaderRulesPassed(read, got);
    for (size_t i = 0; i < passed; ++i)
        ShowFormatPart(HeaderRules[i].Shows, read);
    if (passed < std::size(HeaderRules)) return HeaderRules[passed].Failure;
    Shown.ShowRead(name, WaveFormat{{Channels, BitsPerSample}, SampleRate});
    return HeaderCheck::Ok;
}

void TForm1::ShowFormatPart(HeaderShows part, const WaveFileHeader& read) {
    if (part == HeaderShows::Channels) ShowChannels(read.ChannelCount);
    if (part == HeaderShows::RateAndWidth) {
        ShowSampleRate(static_cast<int>(read.SamplesPerSec));
        ShowSampleWidth(read.SampleBits);
    }
}

// One tall chart for a mono file, two for a stereo one. The box is checked first: its click
// sets 1 or 2, and the file's own count must stand.
void TForm1::ShowChannels(int channels) {
    (channels == 1 ? CheckBox1 : CheckBox2)->SetChecked(true);
    Channels = channels;
    Chart2->SetVisible(Channels != 1);
    if (Channels == 1) {
        Chart1->Title.Clear();
        Chart1->Title.Add("Mono Channel");
        if (ChartLayout == Layout::TwoCharts) {
            Chart1->SetHeight(Chart1->Height() * 2);
            ChartLayout = Layout::OneChart;
        }
    } else if (ChartLayout == Layout::OneChart) {
        Chart1->SetHeight(Chart1->Height() / 2);
        ChartLayout = Layout::TwoCharts;
        Chart1->Title.Clear();
        Chart1->Title.Add("Left Channel");
    }
}

void TForm1::ShowSampleRate(int rate) {
    SampleRate = rate;
    TCheckBox* rateBox = rate == 11025 ? CheckBox6 : rate == 22050 ? CheckBox7 : CheckBox8;
    rateBox->SetChecked(true);
}

// As for the channels: the box's click sets 8 or 16, so the file's width is taken after it.
void TForm1::ShowSampleWidth(int bits) {
    (bits == 8 ? CheckBox3 : CheckBox4)->SetChecked(true);
    BitsPerSample = bits;
    double range = BitsPerSample == 8 ? 128 : 32767;
    for (TChart* chart : {Chart1, Chart2}) {
        chart->LeftAxis.SetMaximum(range);
        chart->LeftAxis.SetMinimum(-range);
    }
}

// The points of count frames lying step bytes apart, both channels, added in one go per series.
void TForm1::AddPointsAt(const uint8_t* first, int64_t count, int64_t step) {
    bool two = Shown.Format().TwoChannels(), eight = Shown.Format().EightBit();
    int second = eight ? 1 : 2; // the right channel's offset in a frame
    std::vector<float> left(static_cast<size_t>(count)), right(two ? left.size() : 0);
    for (size_t i = 0; i < left.size(); ++i) {
        const uint8_t* frame = first + static_cast<int64_t>(i) * step;
        left[i] = float(ReadSample(frame, eight));
        if (two) right[i] = float(ReadSample(frame + second, eight));
    }
    Series1->AddValues(left);
    Series2->AddValues(right);
}

// One point every PointStep frames, from the first frame to the last whole one. False when a
// read failed.
bool TForm1::AddPoints(int handle) {
    int frameBytes = Shown.Format().FrameBytes();
    int64_t stride = Shown.PointStep() * frameBytes, data = Shown.DataBytes();
    int64_t points = data < frameBytes ? 0 : (data - frameBytes) / stride + 1;
    if (stride <= kChunkedStride) return AddPointsInBlocks(handle, points, stride);
    return AddPointsFarApart(handle, points, stride);
}

// Points close together: whole blocks of points are read, a few calls for the whole file.
bool TForm1::AddPointsInBlocks(int handle, int64_t points, int64_t stride) {
    int frameBytes = Shown.Format().FrameBytes();
    // Blocks of 256 KB, or one block as large as the points of a short file need.
    int64_t perBlock = std::clamp<int64_t>(kBlockBytes / stride, 1, std::max<int64_t>(1, points));
    std::vector<uint8_t> block(static_cast<size_t>(perBlock * stride + 4));
    for (int64_t k = 0; k < points; k += perBlock) {
        int64_t n = std::min(perBlock, points - k);
        int64_t want = (n - 1) * stride + frameBytes;
        if (FileReadAt(handle, WaveHeaderBytes + k * stride, block.data(), want) != want)
            return false;
        AddPointsAt(block.data(), n, stride);
    }
    return true;
}

// Points far apart: one frame is read where each lies, all in one batch, so the cost follows
// the points.
bool TForm1::AddPointsFarApart(int handle, int64_t points, int64_t stride) {
    int frameBytes = Shown.Format().FrameBytes();
    std::vector<uint8_t> frames(static_cast<size_t>(points * frameBytes) + 4);
    int64_t framesRead =
        FileReadStrided(handle, WaveHeaderBytes, stride, points, frameBytes, frames.data());
    AddPointsAt(frames.data(), framesRead, frameBytes);
    return framesRead == points;
}

void TForm1::ResetPlayerButtons() {
    MediaPlayer1->SetEnabled(true);
    MediaPlayer1->SetAutoEnable(false);
    MediaPlayer1->EnabledButtons = 0;
    MediaPlayer1->SetAutoEnable(true);
}

void TForm1::Button1Click(TObject*) {
    FinishTakeAndSay();
    Take.ChooseFile("");
    PlaybackFileName.clear();
    PlaybackUsed = false;
    Selection.Dragging = false;
    Selection.BandRect = {0, 0, 0, 0};
    Shown.ForgetSamples();
    Shown.EndEdit();
    MediaPlayer1->SetTimeFormat(tfBytes);
    MediaPlayer1->SetEnabled(false);
    EnableEditButtons(false);
    std::optional<std::string> name = AskFileName("Record File");
    if (!name) return;
    // A take recorded into a working copy would be lost to the next edit; nothing is deleted.
    if (Shown.IsWorkingCopy(*name)) {
        Application->MessageBox(WorkingCopyRefusal, "FILENAME", MB_OK | MB_ICONWARNING);
        return;
    }
    if (FileExists(*name)) {
        if (Application->MessageBox("This file exists. Overwrite?", "FILENAME",
                                    MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        DeleteFile(*name);
    }
    ResetPlayerButtons();
    ClearCharts();
    Selection.Zoomed = false;
    Take.ChooseFile(*name);
    Label3->SetCaption(Take.FileName());
}

void TForm1::Button2Click(TObject*) {
    OpenDialog1->Title = "Playback File";
    if (!OpenDialog1->Execute()) return;
    ChoosePlaybackFile(OpenDialog1->FileName);
}

// A drop shows its first item as Playback Filename shows a chosen file; an address of no local
// file, or a folder, is not shown, and a box says why.
void TForm1::FormDropFiles(const std::vector<TForm::DroppedItem>& items) {
    if (items.empty()) return;
    const TForm::DroppedItem& first = items.front();
    const char* refusal = !first.Local                  ? " is not a file on this computer"
                          : DirectoryExists(first.Name) ? " is a folder"
                                                        : nullptr;
    if (!refusal) return ChoosePlaybackFile(first.Name);
    Application->MessageBox(first.Name + refusal + "; drop a wave file", "PLAYBACK FILE",
                            MB_OK | MB_ICONWARNING);
}

std::optional<std::string> TForm1::AskFileName(const char* title) {
    OpenDialog1->Title = title;
    if (!OpenDialog1->Execute()) return std::nullopt;
    return UsableName(OpenDialog1->FileName);
}

// The chosen name completed with ".wav" where it has no extension; refused when too long.
std::optional<std::string> TForm1::UsableName(const std::string& chosen) {
    std::string name = CompleteName(chosen);
    if (!NameTooLong(name)) return name;
    Application->MessageBox("File name too long", "FILENAME", MB_OK | MB_ICONWARNING);
    return std::nullopt;
}

void TForm1::ChoosePlaybackFile(const std::string& chosen) {
    std::optional<std::string> name = UsableName(chosen);
    if (!name) return;
    FinishTakeAndSay();
    if (!FileExists(*name)) {
        ReportMissingFile();
        PlaybackFileName.clear();
        return;
    }
    ShowAndArm(*name);
}

// Shows a file as the playback file and hands it to the player.
void TForm1::ShowAndArm(const std::string& name) {
    PlaybackFileName = name;
    Label4->SetCaption(name);
    LoadWaveform(PlaybackFileName);
    MediaPlayer1->FileName = PlaybackFileName;
    ResetPlayerButtons();
}

void TForm1::EnableEditButtons(bool enabled) {
    EnableSelectionButtons(enabled);
    EnableSaveAndUndo(enabled);
}

void TForm1::EnableSelectionButtons(bool enabled) {
    Button7->SetEnabled(enabled);
    for (const EditCommand& command : EditCommands)
        if (command.NeedsSelection) (this->*command.Button)->SetEnabled(enabled);
}

// While Save can keep the working copy, a note beside it keeps the edit for the next start.
void TForm1::EnableSaveAndUndo(bool enabled) {
    Button10->SetEnabled(enabled);
    Button11->SetEnabled(enabled);
    if (enabled)
        Shown.NoteUnsavedEdit(Label4->Caption());
    else
        Shown.ForgetUnsavedEdit();
}
