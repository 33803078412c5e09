// Editing whole files: the working copy, Save and Undo, Delete and Clear, Normalise and Reverb.
#include "EditCommands.h"
#include "Main.h"

#include <climits>
#include <cstdlib>
#include <cstring>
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

ProgressFn TForm1::ProgressTo(int64_t frames) {
    int shift = 0;
    while ((frames >> shift) > INT_MAX)
        ++shift;
    ProgressBar1->SetMax(static_cast<int>(frames >> shift));
    return
        [this, shift](int64_t done) { ProgressBar1->SetPosition(static_cast<int>(done >> shift)); };
}

bool TForm1::LoadWholeFile() {
    SetStatus("Loading File", false);
    if (Shown.ReadWhole()) return true;
    SetStatus("Can't load file", false);
    return false;
}

bool TForm1::SaveWorkingCopy() {
    SetStatus("Saving File", true);
    if (Shown.SaveWorkingCopy()) return true;
    SetStatus("Can't save File", false);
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

void TForm1::RunEdit(const EditCommand& command) {
    EditGuard guard(this);
    if (command.SilencesZoom) Selection.ZoomSilent = true;
    FinishRecording();
    if (command.NeedsSelection)
        EnableSelectionButtons(false);
    else
        AskWholeFile();
    ChartGeometry g = Chart1Geometry();
    if (!LoadWholeFile()) return;
    (this->*command.Pass)(g);
    if (command.NeedsSelection)
        FinishBandEdit();
    else
        FinishWholeFileEdit();
}

void TForm1::DeletePass(const ChartGeometry& g) {
    ByteRange range = SelectionBytes(g);
    Shown.RemoveRange(range.Start, range.Length);
}

void TForm1::ClearPass(const ChartGeometry& g) {
    ByteRange range = SelectionBytes(g);
    ClearBytes(Shown.SampleBuffer() + WaveHeaderBytes, range.Start, range.Length, Shown.Format());
}

void TForm1::NormalisePass(const ChartGeometry&) {
    NormaliseSamples(GetParameters());
}

void TForm1::ReverbPass(const ChartGeometry&) {
    int delayFrames =
        static_cast<int>(int64_t(Shown.Format().SampleRate) * TrackBar1->Position() / 1000);
    int depthTenths = TrackBar2->Position() * 10;
    LevelParameters p = GetParameters();
    RemoveOffset(p.MeanLeft, p.MeanRight);
    ProcessReverb(delayFrames, depthTenths);
}

// After Delete or Clear. The file's memory goes before the copy is shown, as the chart reads the
// copy's points from disk; a copy that could not be written leaves the chosen file shown.
void TForm1::FinishBandEdit() {
    bool saved = SaveWorkingCopy();
    Shown.FreeWhole();
    if (!saved) return;
    ShowWorkingCopy();
    Chart1->Repaint();
    Chart2->Repaint();
    EnableSaveAndUndo(true);
}

LevelParameters TForm1::GetParameters() {
    SetStatus("Getting Parameters", true);
    return ::GetParameters(Shown.SampleBuffer() + WaveHeaderBytes, Shown.LoadedDataBytes(),
                           Shown.Format());
}

void TForm1::NormaliseSamples(LevelParameters p) {
    RunPass("Normalising", [&](uint8_t* data, int64_t bytes, const ProgressFn& progress) {
        ::NormaliseSamples(data, bytes, Shown.Format(), p, progress);
    });
}

void TForm1::RemoveOffset(int meanLeft, int meanRight) {
    RunPass("Normalising", [&](uint8_t* data, int64_t bytes, const ProgressFn& progress) {
        ::RemoveOffset(data, bytes, Shown.Format(), meanLeft, meanRight, progress);
    });
}

void TForm1::ProcessReverb(int delayFrames, int depthTenths) {
    RunPass("Processing Reverb", [&](uint8_t* data, int64_t bytes, const ProgressFn& progress) {
        ::ProcessReverb(data, bytes, Shown.Format(), delayFrames, depthTenths, progress);
    });
}

// A sample pass over the data of the file read whole, with its status and progress.
template <class Pass> void TForm1::RunPass(const char* status, Pass pass) {
    SetStatus(status, true);
    int64_t bytes = Shown.LoadedDataBytes();
    pass(Shown.SampleBuffer() + WaveHeaderBytes, bytes,
         ProgressTo(bytes / Shown.Format().FrameBytes()));
    ProgressBar1->SetPosition(0);
}

// After a zoom, asks whether the effect takes the whole file; Yes shows the whole file first.
// Either answer applies the effect to the whole file, as the file is always read whole.
void TForm1::AskWholeFile() {
    if (!Selection.Zoomed) return;
    if (Application->MessageBox("Apply to whole file?", "REVERB", MB_YESNO | MB_ICONQUESTION) ==
        IDYES)
        UndoZoomBoth();
}

// After Normalise or Add Reverb. A copy that could not be written leaves the chosen file shown,
// and Save and Undo as they were: there is nothing new to keep or take back.
void TForm1::FinishWholeFileEdit() {
    if (SaveWorkingCopy()) {
        SetStatus("Filling Chart", false);
        ShowWorkingCopy();
        SetStatus("Finished", false);
        EnableSaveAndUndo(true);
    }
    Shown.FreeWhole();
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
