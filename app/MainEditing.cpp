// Editing whole files: the working copy, Save and Undo, Delete and Clear, Normalise and Reverb.
#include "Main.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
constexpr int64_t kSpareBytes = 16384;

// Keeps the window from taking user input while an editing command runs.
struct EditGuard {
    explicit EditGuard(TForm* form) : form_(form) { form_->SetInputBlocked(true); }
    ~EditGuard() { form_->SetInputBlocked(false); }
    TForm* form_;
};

struct ReverbPreset {
    int Delay, Depth;
};
constexpr ReverbPreset ReverbPresets[] = {{50, 20},  {50, 10},  {75, 30},  {75, 10},
                                          {100, 30}, {100, 10}, {150, 20}, {300, 30}};

bool WriteWhole(int handle, const uint8_t* data, int64_t bytes) {
    return FileWrite(handle, data, bytes) == bytes;
}

// Copies a file to a fresh name beside the target and renames it over the target.
bool CopyOver(const std::string& from, const std::string& to) {
    int in = FileOpen(from, fmOpenRead);
    if (in == -1) return false;
    std::string partial = to + ".partial";
    DeleteFile(partial);
    int out = FileCreateNew(partial);
    bool ok = out != -1;
    std::vector<uint8_t> block(4 << 20);
    for (int64_t n; ok && (n = FileRead(in, block.data(), int64_t(block.size()))) > 0;)
        ok = FileWrite(out, block.data(), n) == n;
    ok = ok && FileFlush(out);
    FileClose(in);
    FileClose(out);
    ok = ok && RenameFile(partial, to) == RenameResult::Ok;
    if (!ok) DeleteFile(partial);
    return ok;
}
} // namespace

void TForm1::SetStatus(const char* text, bool letMessagesRun) {
    Label5->SetCaption(text);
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
    auto fail = [this] {
        FileHandle = -1;
        SetStatus("Can't load file", false);
        return false;
    };
    int frameBytes = FrameBytesOf(Channels, BitsPerSample);
    if (!FileExists(PlaybackFileName) || frameBytes < 1 || frameBytes > 4) return fail();
    if (FileHandle != 0) FileClose(FileHandle);
    FileHandle = FileOpen(PlaybackFileName, fmOpenRead);
    if (FileHandle == -1) return fail();
    int handle = FileHandle;
    int64_t length = FileSeek(handle, 0, 2);
    auto* block = length >= WaveHeaderBytes
                      ? static_cast<uint8_t*>(AllocateLargeBlock(length + kSpareBytes))
                      : nullptr;
    bool ok = block && FileSeek(handle, 0, 0) == 0 && FileRead(handle, block, length) == length;
    FileClose(handle);
    FileHandle = 0;
    // Bytes in another format than the window's would be processed wrongly: refused.
    WaveFileHeader read{};
    if (ok) std::memcpy(&read, block, sizeof read);
    ok = ok && HeaderShowsFormat(read, length, Channels, BitsPerSample);
    if (!ok) {
        std::free(block);
        return fail();
    }
    std::memset(block + length, 0, kSpareBytes);
    FreeSampleBuffer();
    SampleBuffer = block;
    FileBytes = length;
    DataBytes = FileBytes - WaveHeaderBytes;
    std::memcpy(&Header, SampleBuffer, sizeof Header);
    if (Header.DataSize == 0 && DataBytes > 0 && DataBytes <= UINT32_MAX - 36) {
        // A recording that was never finished: its sizes come from the file's length.
        Header.DataSize = static_cast<uint32_t>(DataBytes);
        Header.RiffSize = static_cast<uint32_t>(DataBytes + 36);
        std::memcpy(SampleBuffer, &Header, sizeof Header);
    }
    PointStep = PointStepFor(DataBytes, frameBytes);
    return true;
}

bool TForm1::SaveWorkingCopy() {
    SetStatus("Saving File", true);
    std::string partial = std::string(WorkingCopyName) + ".partial";
    DeleteFile(partial);
    int handle = FileCreateNew(partial);
    bool ok = handle != -1 && WriteWhole(handle, SampleBuffer, FileBytes);
    FileClose(handle);
    ok = ok && RenameFile(partial, WorkingCopyName) == RenameResult::Ok;
    if (!ok) {
        DeleteFile(partial);
        SetStatus("Can't save File", false);
    }
    return ok;
}

void TForm1::ShowWorkingCopy() {
    PlaybackFileName = WorkingCopyName;
    LoadWaveform(PlaybackFileName);
}

void TForm1::Button10Click(TObject*) {
    OpenDialog1->Title = "Save File";
    if (!OpenDialog1->Execute()) return;
    std::string name = CompleteName(OpenDialog1->FileName);
    if (NameTooLong(name)) {
        Application->MessageBox("File name too long", "FILENAME", MB_OK | MB_ICONWARNING);
        return;
    }
    if (ExpandFileName(name) == ExpandFileName(WorkingCopyName)) {
        Application->MessageBox("This name is the working copy; choose another", "SAVE FILE",
                                MB_OK | MB_ICONWARNING);
        return;
    }
    if (FileExists(name) &&
        Application->MessageBox("This file already exists! Overwrite it?", "SAVE FILE",
                                MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    FinishRecording();
    RenameResult moved = RenameFile(WorkingCopyName, name);
    if (moved == RenameResult::CrossDevice && CopyOver(WorkingCopyName, name)) {
        DeleteFile(WorkingCopyName);
        moved = RenameResult::Ok;
    }
    if (moved != RenameResult::Ok) {
        Application->MessageBox("Can't save file", "SAVE FILE", MB_OK | MB_ICONWARNING);
        return;
    }
    PlaybackFileName = name;
    Label4->SetCaption(name);
    LoadWaveform(PlaybackFileName);
    MediaPlayer1->FileName = PlaybackFileName;
    ResetPlayerButtons();
    Button10->SetEnabled(false);
    Button11->SetEnabled(false);
}

void TForm1::Button11Click(TObject*) {
    FinishRecording();
    PlaybackFileName = Label4->Caption();
    LoadWaveform(PlaybackFileName);
    MediaPlayer1->FileName = PlaybackFileName;
    ResetPlayerButtons();
    Button10->SetEnabled(false);
    Button11->SetEnabled(false);
}

// Delete and Clear: the selected bytes of the file read whole are changed by change(range),
// then the working copy is written and shown.
template <class Change> void TForm1::EditSelection(Change change) {
    FinishRecording();
    for (TButton* b : {Button7, Button8, Button9})
        b->SetEnabled(false);
    ChartGeometry g = Chart1Geometry();
    if (!LoadWholeFile()) return;
    change(SelectionBytes(g));
    bool saved = SaveWorkingCopy();
    FreeSampleBuffer();
    if (!saved) return;
    ShowWorkingCopy();
    Chart1->Repaint();
    Chart2->Repaint();
    Button10->SetEnabled(true);
    Button11->SetEnabled(true);
}

void TForm1::Button8Click(TObject*) {
    EditGuard guard(this);
    EditSelection([this](ByteRange range) {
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
    });
}

void TForm1::Button9Click(TObject*) {
    EditGuard guard(this);
    ZoomSilent = true;
    EditSelection([this](ByteRange range) {
        ClearBytes(SampleBuffer + WaveHeaderBytes, range.Start, range.Length, Format());
    });
}

LevelParameters TForm1::GetParameters() {
    SetStatus("Getting Parameters", true);
    return ::GetParameters(SampleBuffer + WaveHeaderBytes, LoadedDataBytes(), Format());
}

void TForm1::NormaliseSamples(LevelParameters p) {
    SetStatus("Normalising", true);
    int64_t bytes = LoadedDataBytes();
    ::NormaliseSamples(SampleBuffer + WaveHeaderBytes, bytes, Format(), p,
                       ProgressTo(bytes / Format().FrameBytes()));
    ProgressBar1->SetPosition(0);
}

void TForm1::RemoveOffset(int meanLeft, int meanRight) {
    SetStatus("Normalising", true);
    int64_t bytes = LoadedDataBytes();
    ::RemoveOffset(SampleBuffer + WaveHeaderBytes, bytes, Format(), meanLeft, meanRight,
                   ProgressTo(bytes / Format().FrameBytes()));
    ProgressBar1->SetPosition(0);
}

void TForm1::ProcessReverb(int delayFrames, int depthTenths) {
    SetStatus("Processing Reverb", true);
    int64_t bytes = LoadedDataBytes();
    ::ProcessReverb(SampleBuffer + WaveHeaderBytes, bytes, Format(), delayFrames, depthTenths,
                    ProgressTo(bytes / Format().FrameBytes()));
    ProgressBar1->SetPosition(0);
}

bool TForm1::AskWholeFile() {
    if (!Zoomed) return false;
    if (Application->MessageBox("Apply to whole file?", "REVERB", MB_YESNO | MB_ICONQUESTION) ==
        IDYES) {
        Chart1->UndoZoom();
        Chart2->UndoZoom();
    }
    return true;
}

// The closing steps of Normalise and Add Reverb: the working copy is written and shown.
void TForm1::HandOverEffect() {
    if (SaveWorkingCopy()) {
        SetStatus("Filling Chart", false);
        ShowWorkingCopy();
        SetStatus("Finished", false);
        Button10->SetEnabled(true);
        Button11->SetEnabled(true);
    }
    FreeSampleBuffer();
}

void TForm1::Button5Click(TObject*) {
    EditGuard guard(this);
    FinishRecording();
    AskWholeFile();
    if (!LoadWholeFile()) return;
    NormaliseSamples(GetParameters());
    HandOverEffect();
}

void TForm1::Button6Click(TObject*) {
    EditGuard guard(this);
    FinishRecording();
    AskWholeFile();
    if (!LoadWholeFile()) return;
    int delayFrames = static_cast<int>(int64_t(SampleRate) * TrackBar1->Position() / 1000);
    int depthTenths = TrackBar2->Position() * 10;
    LevelParameters p = GetParameters();
    RemoveOffset(p.MeanLeft, p.MeanRight);
    ProcessReverb(delayFrames, depthTenths);
    HandOverEffect();
}

void TForm1::Edit1Change(TObject*) {
    long v = StrToLongLikeAtol(Edit1->Text());
    if (v > 300) {
        v = 300;
        Edit1->SetText("300");
    }
    TrackBar1->SetPosition(static_cast<int>(std::max(v, long(INT_MIN))));
}

void TForm1::TrackBar1Change(TObject*) {
    Edit1->SetText(IntToStr(TrackBar1->Position()));
}

void TForm1::Edit2Change(TObject*) {
    long v = StrToLongLikeAtol(Edit2->Text());
    if (v > 100) {
        v = 100;
        Edit2->SetText("100");
    }
    TrackBar2->SetPosition(static_cast<int>(std::max(v, long(INT_MIN))));
}

void TForm1::TrackBar2Change(TObject*) {
    Edit2->SetText(IntToStr(TrackBar2->Position()));
}

void TForm1::ComboBox1Change(TObject*) {
    int i = ComboBox1->GetItemIndex();
    if (i < 0 || i > 7) return;
    TrackBar1->SetPosition(ReverbPresets[i].Delay);
    TrackBar2->SetPosition(ReverbPresets[i].Depth);
}
