// Editing whole files: the working copy, Save and Undo, Delete and Clear, Normalise and Reverb.
#include "EditCommands.h"
#include "Main.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace {

// Keeps the window from taking user input while an editing command runs.
struct EditGuard {
    explicit EditGuard(TForm* form) : form_(form) { form_->SetInputBlocked(true); }
    EditGuard(const EditGuard&) = delete;
    EditGuard& operator=(const EditGuard&) = delete;
    ~EditGuard() { form_->SetInputBlocked(false); }
    TForm* form_;
};

struct ReverbPreset {
    const char* Name;
    int Delay, Depth; // milliseconds, percent
};
constexpr ReverbPreset ReverbPresets[] = {
    {"Small Hall - Empty", 50, 20},  {"Small Hall - Full", 50, 10},
    {"Medium Hall - Empty", 75, 30}, {"Medium Hall - Full", 75, 10},
    {"Large Hall - Empty", 100, 30}, {"Large Hall - Full", 100, 10},
    {"Short Echo", 150, 20},         {"Long Echo", 300, 30}};

} // namespace

const EditCommand* FindEditCommand(const std::string& key) {
    for (const EditCommand& command : EditCommands)
        if (key == command.Key) return &command;
    return nullptr;
}

const EditCommand& EditCommandOf(const TForm1& form, const TButton* button) {
    for (const EditCommand& command : EditCommands)
        if (form.*command.Button == button) return command;
    throw std::logic_error("no edit command runs this button");
}

void PrintEditCommands(const TForm1& form, std::FILE* out) {
    for (const EditCommand& command : EditCommands) {
        const TControl* button = form.*command.Button;
        int x = button->Width() / 2, y = button->Height() / 2;
        for (const TControl* c = button; c && c != &form; c = c->Parent()) {
            x += c->Left();
            y += c->Top();
        }
        std::fprintf(out, "%s %s %d %d\n", command.Key, command.NeedsSelection ? "band" : "whole",
                     x, y);
    }
}

// The status line is painted at once, whether or not other messages may run: a long read that
// follows it shows what it does.
void TForm1::SetStatus(const char* text, bool letMessagesRun) {
    Label5->SetCaption(text);
    Label5->Repaint();
    if (letMessagesRun) Application->ProcessMessages();
}

// The bar runs to units, shifted to fit its range; each step repaints the window.
ProgressFn TForm1::ProgressTo(int64_t units) {
    int shift = 0;
    while ((units >> shift) > INT_MAX)
        ++shift;
    ProgressBar1->SetMax(static_cast<int>(units >> shift));
    return [this, shift](int64_t done) {
        ProgressBar1->SetPosition(static_cast<int>(done >> shift));
        Application->ProcessMessages();
    };
}

bool TForm1::OpenFileForEdit() {
    SetStatus("Loading File", false);
    if (Shown.OpenForEdit()) return true;
    SetStatus("Can't load file", false);
    return false;
}

void TForm1::ShowWorkingCopy() {
    PlaybackFileName = Shown.WorkingCopy();
    LoadWaveform(PlaybackFileName);
}

void TForm1::Button10Click(TObject*) {
    std::optional<std::string> name = AskFileName("Save File");
    if (!name) return;
    if (Shown.IsWorkingCopy(*name)) {
        Application->MessageBox(WorkingCopyRefusal, "SAVE FILE", MB_OK | MB_ICONWARNING);
        return;
    }
    if (FileExists(*name) &&
        Application->MessageBox("This file already exists! Overwrite it?", "SAVE FILE",
                                MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    FinishRecording();
    if (!Shown.MoveWorkingCopyTo(*name)) {
        Application->MessageBox("Can't save file", "SAVE FILE", MB_OK | MB_ICONWARNING);
        return;
    }
    ShowAndArm(*name);
    EnableSaveAndUndo(false);
}

namespace {
std::string UnsavedEditQuestion(const ShownFile::UnsavedEdit& edit) {
    time_t time = static_cast<time_t>(edit.Time);
    tm local{};
    char when[32] = "";
    if (localtime_r(&time, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return "Sonmara closed with an unsaved edit of " + edit.Source + " (" + when + "). Show it?";
}
} // namespace

// The unsaved edits that windows closed or killed in this folder left, the newest first: Yes
// shows one as this window's working copy, ready to save or undo; No deletes it.
void TForm1::OfferUnsavedEdits() {
    for (const ShownFile::UnsavedEdit& edit : ShownFile::LeftUnsavedEdits()) {
        if (Application->MessageBox(UnsavedEditQuestion(edit), "UNSAVED EDIT",
                                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
            ShownFile::DiscardUnsavedEdit(edit.Copy);
            continue;
        }
        if (!Shown.AdoptWorkingCopy(edit.Copy)) continue;
        ShowAndArm(edit.Copy);
        Label4->SetCaption(edit.Source);
        EnableSaveAndUndo(true);
        return;
    }
}

void TForm1::Button11Click(TObject*) {
    FinishRecording();
    ShowAndArm(Label4->Caption());
    EnableSaveAndUndo(false);
}

void TForm1::Button8Click(TObject*) {
    RunEdit(EditCommandOf(*this, Button8));
}

void TForm1::Button9Click(TObject*) {
    RunEdit(EditCommandOf(*this, Button9));
}

// The file is streamed through the edit's block: the command's pass reads it (a measuring pass
// first, for some) and writes the working copy, the bar moving over every byte read and written.
void TForm1::RunEdit(const EditCommand& command) {
    EditGuard guard(this);
    if (command.SilencesZoom) Selection.ZoomSilent = true;
    FinishRecording();
    if (command.NeedsSelection)
        EnableSelectionButtons(false);
    else
        AskWholeFile();
    ChartGeometry g = Chart1Geometry();
    if (!OpenFileForEdit()) return;
    int reads = command.MeasuresFirst ? 2 : 1;
    bool saved = (this->*command.Pass)(g, ProgressTo(Shown.FileBytes() * reads));
    ProgressBar1->SetPosition(0);
    Shown.EndEdit();
    if (!saved)
        SayEditFailed();
    else if (command.NeedsSelection)
        FinishBandEdit();
    else
        FinishWholeFileEdit();
}

// A copy that could not be written leaves the chosen file shown, and Save and Undo as they
// were: there is nothing new to keep or take back.
void TForm1::SayEditFailed() {
    bool unread = Shown.Edit().LastFailure() == EditStream::Failure::Read;
    SetStatus(unread ? "Can't load file" : "Can't save File", false);
}

bool TForm1::DeletePass(const ChartGeometry& g, const ProgressFn& progress) {
    ByteRange range = SelectionBytes(g);
    SetStatus("Saving File", true);
    return Shown.SaveWithout(range.Start, range.Length, progress);
}

bool TForm1::ClearPass(const ChartGeometry& g, const ProgressFn& progress) {
    ByteRange range = SelectionBytes(g);
    SetStatus("Saving File", true);
    return Shown.SaveCleared(range.Start, range.Length, progress);
}

bool TForm1::NormalisePass(const ChartGeometry&, const ProgressFn& progress) {
    std::optional<LevelParameters> p = GetParameters(progress);
    return p && NormaliseSamples(*p, progress);
}

bool TForm1::ReverbPass(const ChartGeometry&, const ProgressFn& progress) {
    int delayFrames =
        static_cast<int>(int64_t(Shown.Format().SampleRate) * TrackBar1->Position() / 1000);
    int depthTenths = TrackBar2->Position() * 10;
    std::optional<LevelParameters> p = GetParameters(progress);
    return p && ProcessReverb(*p, std::max(delayFrames, 0), depthTenths, progress);
}

// After Delete or Clear; the chart reads the copy's points from disk.
void TForm1::FinishBandEdit() {
    ShowWorkingCopy();
    Chart1->Repaint();
    Chart2->Repaint();
    EnableSaveAndUndo(true);
}

std::optional<LevelParameters> TForm1::GetParameters(const ProgressFn& progress) {
    SetStatus("Getting Parameters", true);
    SampleFormat f = Shown.Format();
    LevelSums sums;
    auto measure = [&](const uint8_t* data, int64_t count) {
        sums.Add(MeasureLevels(data, count, f));
    };
    if (!Shown.LookAtSamples(measure, progress)) return std::nullopt;
    return sums.Levels();
}

bool TForm1::NormaliseSamples(LevelParameters p, const ProgressFn& progress) {
    SetStatus("Normalising", true);
    SampleFormat f = Shown.Format();
    auto scale = [&](uint8_t* data, int64_t count, int64_t) {
        ::NormaliseSamples(data, count, f, p, nullptr);
    };
    return Shown.SaveChanged(0, scale, progress);
}

// The mean taken off each block, then the echo of the frames it writes in the block, reading
// the delay's frames before it from the block or from the history the stream keeps.
bool TForm1::ProcessReverb(LevelParameters p, int delayFrames, int depthTenths,
                           const ProgressFn& progress) {
    SetStatus("Processing Reverb", true);
    SampleFormat f = Shown.Format();
    int fb = f.FrameBytes();
    int64_t echoFrames = ReverbFrameCount(Shown.LoadedDataBytes(), f, delayFrames);
    auto reverb = [&](uint8_t* data, int64_t count, int64_t first) {
        ::RemoveOffset(data, count, f, p.MeanLeft, p.MeanRight, nullptr);
        EchoBlock(data, first / fb, count / fb, echoFrames, f, delayFrames, depthTenths);
    };
    return Shown.SaveChanged(int64_t(delayFrames) * fb, reverb, progress);
}

// After a zoom, asks whether the effect takes the whole file; Yes shows the whole file first.
// Either answer applies the effect to the whole file.
void TForm1::AskWholeFile() {
    if (!Selection.Zoomed) return;
    if (Application->MessageBox("Apply to whole file?", "REVERB", MB_YESNO | MB_ICONQUESTION) ==
        IDYES)
        UndoZoomBoth();
}

// After Normalise or Add Reverb.
void TForm1::FinishWholeFileEdit() {
    SetStatus("Filling Chart", false);
    ShowWorkingCopy();
    SetStatus("Finished", false);
    EnableSaveAndUndo(true);
}

void TForm1::Button5Click(TObject*) {
    RunEdit(EditCommandOf(*this, Button5));
}

void TForm1::Button6Click(TObject*) {
    RunEdit(EditCommandOf(*this, Button6));
}

void TForm1::Edit1Change(TObject*) {
    TextToSlider(Edit1, TrackBar1, 300);
}

void TForm1::TrackBar1Change(TObject*) {
    Edit1->SetText(IntToStr(TrackBar1->Position()));
}

void TForm1::Edit2Change(TObject*) {
    TextToSlider(Edit2, TrackBar2, 100);
}

void TForm1::TrackBar2Change(TObject*) {
    Edit2->SetText(IntToStr(TrackBar2->Position()));
}

// A number typed into a slider's box moves the slider; one above its end is cut back to it.
void TForm1::TextToSlider(TEdit* edit, TTrackBar* slider, long highest) {
    long v = StrToLongLikeAtol(edit->Text());
    if (v > highest) {
        v = highest;
        edit->SetText(IntToStr(highest));
    }
    slider->SetPosition(static_cast<int>(std::max(v, long(INT_MIN))));
}

void TForm1::ComboBox1Change(TObject*) {
    int i = ComboBox1->GetItemIndex();
    if (i < 0 || i >= int(std::size(ReverbPresets))) return;
    TrackBar1->SetPosition(ReverbPresets[i].Delay);
    TrackBar2->SetPosition(ReverbPresets[i].Depth);
}

void TForm1::FillReverbPresets() {
    for (const ReverbPreset& preset : ReverbPresets)
        ComboBox1->Items.Add(preset.Name);
    ComboBox1->SetItemIndex(0);
}
