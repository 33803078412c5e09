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
constexpr int64_t kSpareBytes = 16384;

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

bool WriteWhole(int handle, const uint8_t* data, int64_t bytes) {
    return FileWrite(handle, data, bytes) == bytes;
}

// Copies a file to a fresh name beside the target and renames it over the target.
bool CopyOver(const std::string& from, const std::string& to) {
    ScopedFileHandle in(FileOpen(from, fmOpenRead));
    if (!in.Valid()) return false;
    std::string partial = to + ".partial";
    DeleteFile(partial);
    ScopedFileHandle out(FileCreateNew(partial));
    bool ok = out.Valid();
    std::vector<uint8_t> block(4 << 20);
    for (int64_t n; ok && (n = FileRead(in.Get(), block.data(), int64_t(block.size()))) > 0;)
        ok = FileWrite(out.Get(), block.data(), n) == n;
    ok = ok && FileFlush(out.Get());
    out.Close();
    ok = ok && RenameFile(partial, to) == RenameResult::Ok;
    if (!ok) DeleteFile(partial);
    return ok;
}

// More windows than this in one folder share the last name, unlocked.
constexpr int kMostWorkingCopies = 99;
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

std::string TForm1::WorkingCopyNameOf(int n) {
    return n <= 1 ? WorkingCopyName : "temp-" + std::to_string(n) + ".wav";
}

// The first working copy name no other running window holds becomes this window's, locked until
// the window goes. Where no lock can be made (a read-only folder), the name is used as it is.
void TForm1::HoldWorkingCopy() {
    if (workingCopyLock_.Held()) return;
    for (int n = 1; n <= kMostWorkingCopies; ++n) {
        WorkingCopy = WorkingCopyNameOf(n);
        if (workingCopyLock_.Acquire(WorkingCopy) != NameLockResult::HeldElsewhere) return;
    }
}

// The temporaries of working copies that a killed run left behind are never shown or reused;
// those of running windows stay, and so does any whose name this window cannot lock.
void TForm1::RemoveStalePartials() {
    for (int n = 1; n <= kMostWorkingCopies; ++n) {
        std::string name = WorkingCopyNameOf(n), partial = name + ".partial";
        if (n > 1 && !FileExists(name) && !FileExists(partial)) return;
        NameLock lock;
        if (lock.Acquire(name) == NameLockResult::Acquired) DeleteFile(partial);
    }
}

// The working copy becomes the file of the given name: renamed, or copied where the name lies on
// another file system.
bool TForm1::MoveWorkingCopyTo(const std::string& name) {
    RenameResult moved = RenameFile(WorkingCopy, name);
    if (moved != RenameResult::CrossDevice) return moved == RenameResult::Ok;
    if (!CopyOver(WorkingCopy, name)) return false;
    DeleteFile(WorkingCopy);
    return true;
}

// The status line is painted at once, whether or not other messages may run: a long read that
// follows it shows what it does.
void TForm1::SetStatus(const char* text, bool letMessagesRun) {
    Label5->SetCaption(text);
    Label5->Repaint();
    if (letMessagesRun) Application->ProcessMessages();
}

int64_t TForm1::LoadedDataBytes() const {
    return std::min<int64_t>(Header.DataSize, FileBytes - WaveHeaderBytes);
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
    LargeBlock block;
    int64_t length = ReadPlaybackFileWhole(block);
    WaveFileHeader read{};
    if (length >= 0) std::memcpy(&read, block.Data(), sizeof read);
    if (length < 0 || !IsShownFile(read, length)) {
        SetStatus("Can't load file", false);
        return false;
    }
    std::memset(block.Data() + length, 0, kSpareBytes);
    sampleBlock_ = std::move(block);
    SampleBuffer = sampleBlock_.Data();
    FileBytes = length;
    DataBytes = FileBytes - WaveHeaderBytes;
    std::memcpy(&Header, SampleBuffer, sizeof Header);
    // A recording that was never finished: its sizes come from the file's length.
    if (Header.DataSize == 0 && DataBytes > 0 && SetSizesFromLength(Header, FileBytes))
        std::memcpy(SampleBuffer, &Header, sizeof Header);
    PointStep = PointStepFor(DataBytes, Format().FrameBytes());
    return true;
}

// Bytes in another format or of another length than the file shown would be processed with the
// wrong frames or selection: such a file (one changed on disk since) is refused.
bool TForm1::IsShownFile(const WaveFileHeader& read, int64_t length) const {
    return length == Shown.FileBytes &&
           HeaderShowsFormat(read, length, Shown.Channels, Shown.BitsPerSample);
}

// Reads the playback file whole into a fresh block with spare zero bytes behind it. Returns its
// length, or -1 when it cannot be read or is shorter than a header.
int64_t TForm1::ReadPlaybackFileWhole(LargeBlock& block) {
    int frameBytes = Format().FrameBytes();
    if (!FileExists(PlaybackFileName) || frameBytes < 1 || frameBytes > 4) return -1;
    CloseFileHandle();
    ScopedFileHandle file(FileOpen(PlaybackFileName, fmOpenRead));
    if (!file.Valid()) return -1;
    int64_t length = FileSeek(file.Get(), 0, soFromEnd);
    if (length < WaveHeaderBytes) return -1;
    block = LargeBlock(length + kSpareBytes);
    bool ok = block && FileSeek(file.Get(), 0, soFromBeginning) == 0 &&
              FileRead(file.Get(), block.Data(), length) == length;
    return ok ? length : -1;
}

bool TForm1::SaveWorkingCopy() {
    SetStatus("Saving File", true);
    HoldWorkingCopy();
    std::string partial = WorkingCopy + ".partial";
    DeleteFile(partial);
    ScopedFileHandle file(FileCreateNew(partial));
    bool ok = file.Valid() && WriteWhole(file.Get(), SampleBuffer, FileBytes);
    file.Close();
    ok = ok && RenameFile(partial, WorkingCopy) == RenameResult::Ok;
    if (!ok) {
        DeleteFile(partial);
        SetStatus("Can't save File", false);
    }
    return ok;
}

void TForm1::ShowWorkingCopy() {
    PlaybackFileName = WorkingCopy;
    LoadWaveform(PlaybackFileName);
}

// This window's working copy, or one a running window holds.
bool TForm1::IsWorkingCopy(const std::string& name) const {
    return ExpandFileName(name) == ExpandFileName(WorkingCopy) || NameLockHeld(name);
}

void TForm1::Button10Click(TObject*) {
    std::optional<std::string> name = AskFileName("Save File");
    if (!name) return;
    if (IsWorkingCopy(*name)) {
        Application->MessageBox(WorkingCopyRefusal, "SAVE FILE", MB_OK | MB_ICONWARNING);
        return;
    }
    if (FileExists(*name) &&
        Application->MessageBox("This file already exists! Overwrite it?", "SAVE FILE",
                                MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    FinishRecording();
    if (!MoveWorkingCopyTo(*name)) {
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
    if (command.SilencesZoom) ZoomSilent = true;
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
    uint8_t* data = SampleBuffer + WaveHeaderBytes;
    int64_t kept = DeleteBytes(data, FileBytes - WaveHeaderBytes, range.Start, range.Length);
    int64_t removed = FileBytes - WaveHeaderBytes - kept;
    FileBytes -= removed;
    auto lowered = [removed](uint32_t size) {
        return static_cast<uint32_t>(std::max<int64_t>(0, int64_t(size) - removed));
    };
    Header.RiffSize = lowered(Header.RiffSize);
    Header.DataSize = lowered(Header.DataSize);
    std::memcpy(SampleBuffer, &Header, sizeof Header);
}

void TForm1::ClearPass(const ChartGeometry& g) {
    ByteRange range = SelectionBytes(g);
    ClearBytes(SampleBuffer + WaveHeaderBytes, range.Start, range.Length, Format());
}

void TForm1::NormalisePass(const ChartGeometry&) {
    NormaliseSamples(GetParameters());
}

void TForm1::ReverbPass(const ChartGeometry&) {
    int delayFrames = static_cast<int>(int64_t(Shown.SampleRate) * TrackBar1->Position() / 1000);
    int depthTenths = TrackBar2->Position() * 10;
    LevelParameters p = GetParameters();
    RemoveOffset(p.MeanLeft, p.MeanRight);
    ProcessReverb(delayFrames, depthTenths);
}

// After Delete or Clear. The file's memory goes before the copy is shown, as the chart reads the
// copy's points from disk; a copy that could not be written leaves the chosen file shown.
void TForm1::FinishBandEdit() {
    bool saved = SaveWorkingCopy();
    FreeSampleBuffer();
    if (!saved) return;
    ShowWorkingCopy();
    Chart1->Repaint();
    Chart2->Repaint();
    EnableSaveAndUndo(true);
}

LevelParameters TForm1::GetParameters() {
    SetStatus("Getting Parameters", true);
    return ::GetParameters(SampleBuffer + WaveHeaderBytes, LoadedDataBytes(), Format());
}

void TForm1::NormaliseSamples(LevelParameters p) {
    RunPass("Normalising", [&](uint8_t* data, int64_t bytes, const ProgressFn& progress) {
        ::NormaliseSamples(data, bytes, Format(), p, progress);
    });
}

void TForm1::RemoveOffset(int meanLeft, int meanRight) {
    RunPass("Normalising", [&](uint8_t* data, int64_t bytes, const ProgressFn& progress) {
        ::RemoveOffset(data, bytes, Format(), meanLeft, meanRight, progress);
    });
}

void TForm1::ProcessReverb(int delayFrames, int depthTenths) {
    RunPass("Processing Reverb", [&](uint8_t* data, int64_t bytes, const ProgressFn& progress) {
        ::ProcessReverb(data, bytes, Format(), delayFrames, depthTenths, progress);
    });
}

// A sample pass over the data of the file read whole, with its status and progress.
template <class Pass> void TForm1::RunPass(const char* status, Pass pass) {
    SetStatus(status, true);
    int64_t bytes = LoadedDataBytes();
    pass(SampleBuffer + WaveHeaderBytes, bytes, ProgressTo(bytes / Format().FrameBytes()));
    ProgressBar1->SetPosition(0);
}

// After a zoom, asks whether the effect takes the whole file; Yes shows the whole file first.
// Either answer applies the effect to the whole file, as the file is always read whole.
void TForm1::AskWholeFile() {
    if (!Zoomed) return;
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
    FreeSampleBuffer();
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
