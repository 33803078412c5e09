// Showing a wave file in the charts, and choosing the record and playback files.
#include "Main.h"

#include <vector>

namespace {
// Below this distance between points, reading blocks costs less than one call per point.
constexpr int64_t kChunkedStride = 8192;
constexpr int64_t kBlockBytes = 256 << 10;

int16_t Sample16(const uint8_t* at) {
    return int16_t(uint16_t(at[0] | (at[1] << 8)));
}
} // namespace

bool NameTooLong(const std::string& name) {
    return name.size() > 255;
}

std::string CompleteName(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".wav" : name;
}

void TForm1::OpenOrCreateFile(const std::string& name, int mode) {
    if (FileExists(name)) {
        FileHandle = FileOpen(name, mode);
        return;
    }
    int created = FileCreate(name);
    FileClose(created);
    FileHandle = FileOpen(name, mode);
}

void TForm1::ClearCharts() {
    Series1->Clear();
    Series2->Clear();
}

void TForm1::LoadWaveform(const std::string& name) {
    if (!CheckBox5->Checked()) return;
    ClearCharts();
    // Every file is shown whole: a zoom of the file before does not carry over.
    Chart1->UndoZoom();
    Chart2->UndoZoom();
    Zoomed = false;
    if (FileHandle != 0) {
        FileClose(FileHandle);
        FileHandle = 0;
    }
    if (name.empty()) return Chart1->Repaint(), Chart2->Repaint();
    OpenOrCreateFile(name, fmOpenRead);
    if (FileHandle == -1) {
        FileHandle = 0;
        Application->MessageBox("Can't load file", "FILE ERROR", MB_OK | MB_ICONWARNING);
        return;
    }
    int handle = FileHandle;
    auto fail = [&](HeaderCheck check) {
        FileClose(handle);
        FileHandle = 0;
        Application->MessageBox(HeaderCheckMessage(check), "FORMAT ERROR", MB_OK | MB_ICONWARNING);
    };
    int64_t length = FileSeek(handle, 0, 2);
    WaveFileHeader read{};
    FileSeek(handle, 0, 0);
    int64_t got = FileRead(handle, &read, sizeof read);
    FileBytes = length;
    DataBytes = FileBytes - WaveHeaderBytes;
    PointStep = 0;
    Header = read;
    if (auto c = CheckWaveTags(read, got); c != HeaderCheck::Ok) return fail(c);
    if (auto c = CheckFrameSize(read); c != HeaderCheck::Ok) return fail(c);

    Channels = read.ChannelCount;
    if (Channels == 1) {
        CheckBox1->SetChecked(true);
        Chart2->SetVisible(false);
        Chart1->Title.Clear();
        Chart1->Title.Add("Mono Channel");
        if (ChartLayout == 2) {
            Chart1->SetHeight(Chart1->Height() * 2);
            ChartLayout = 1;
        }
    } else {
        CheckBox2->SetChecked(true);
        Chart2->SetVisible(true);
        if (ChartLayout == 1) {
            Chart1->SetHeight(Chart1->Height() / 2);
            ChartLayout = 2;
            Chart1->Title.Clear();
            Chart1->Title.Add("Left Channel");
        }
    }
    if (auto c = CheckRate(read); c != HeaderCheck::Ok) return fail(c);
    SampleRate = static_cast<int>(read.SamplesPerSec);
    TCheckBox* rateBox = SampleRate == 11025   ? CheckBox6
                         : SampleRate == 22050 ? CheckBox7
                                               : CheckBox8;
    rateBox->SetChecked(true);

    BitsPerSample = read.SampleBits;
    double range = BitsPerSample == 8 ? 128 : 32767;
    for (TChart* chart : {Chart1, Chart2}) {
        chart->LeftAxis.SetMaximum(range);
        chart->LeftAxis.SetMinimum(-range);
    }
    (BitsPerSample == 8 ? CheckBox3 : CheckBox4)->SetChecked(true);
    if (auto c = CheckDataTag(read); c != HeaderCheck::Ok) return fail(c);

    int frameBytes = FrameBytesOf(Channels, BitsPerSample);
    PointStep = PointStepFor(DataBytes, frameBytes);
    int64_t stride = PointStep * frameBytes;
    int64_t points = DataBytes < frameBytes ? 0 : (DataBytes - frameBytes) / stride + 1;
    bool eight = BitsPerSample == 8, two = Channels == 2;
    auto addPoint = [&](const uint8_t* frame) {
        if (eight) {
            Series1->Add(int(frame[0]) - 128, "", clRed);
            if (two) Series2->Add(int(frame[1]) - 128, "", clRed);
        } else {
            Series1->Add(Sample16(frame), "", clRed);
            if (two) Series2->Add(Sample16(frame + 2), "", clRed);
        }
    };
    if (stride <= kChunkedStride) {
        // Points close together: read whole blocks of points, a few calls for the whole file.
        int64_t perBlock = std::max<int64_t>(1, kBlockBytes / stride);
        std::vector<uint8_t> block(static_cast<size_t>(perBlock * stride + 4));
        for (int64_t k = 0; k < points; k += perBlock) {
            int64_t n = std::min(perBlock, points - k);
            int64_t want = (n - 1) * stride + frameBytes;
            if (FileReadAt(handle, WaveHeaderBytes + k * stride, block.data(), want) != want) break;
            for (int64_t i = 0; i < n; ++i)
                addPoint(block.data() + i * stride);
        }
    } else {
        // Points far apart: one frame read where each lies, all in one batch, so the cost
        // follows the points.
        std::vector<uint8_t> frames(static_cast<size_t>(points * frameBytes) + 4);
        int64_t framesRead =
            FileReadStrided(handle, WaveHeaderBytes, stride, points, frameBytes, frames.data());
        for (int64_t k = 0; k < framesRead; ++k)
            addPoint(frames.data() + k * frameBytes);
    }
    FileClose(handle);
    FileHandle = 0;
    Chart1->BottomAxis.SetDesiredIncrement(double(PointStep) / SampleRate);
    Chart1->Repaint();
    Chart2->Repaint();
}

void TForm1::ResetPlayerButtons() {
    MediaPlayer1->SetEnabled(true);
    MediaPlayer1->SetAutoEnable(false);
    MediaPlayer1->EnabledButtons = 0;
    MediaPlayer1->SetAutoEnable(true);
}

void TForm1::Button1Click(TObject*) {
    FinishRecording();
    Recording = false;
    RecordFileName.clear();
    PlaybackFileName.clear();
    RecordFileOpen = false;
    PlaybackUsed = false;
    Dragging = false;
    BandRect = {0, 0, 0, 0};
    DataBytes = 0;
    FreeSampleBuffer();
    MediaPlayer1->SetTimeFormat(tfBytes);
    MediaPlayer1->SetEnabled(false);
    for (TButton* b : {Button7, Button8, Button9, Button10, Button11})
        b->SetEnabled(false);
    OpenDialog1->Title = "Record File";
    if (!OpenDialog1->Execute()) return;
    std::string name = CompleteName(OpenDialog1->FileName);
    if (NameTooLong(name)) {
        Application->MessageBox("File name too long", "FILENAME", MB_OK | MB_ICONWARNING);
        return;
    }
    if (FileExists(name)) {
        if (Application->MessageBox("This file exists. Overwrite?", "FILENAME",
                                    MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        DeleteFile(name);
    }
    ResetPlayerButtons();
    ClearCharts();
    Zoomed = false;
    RecordFileName = name;
    Label3->SetCaption(RecordFileName);
    PlaybackFileName.clear();
}

void TForm1::Button2Click(TObject*) {
    OpenDialog1->Title = "Playback File";
    if (!OpenDialog1->Execute()) return;
    ChoosePlaybackFile(OpenDialog1->FileName);
}

void TForm1::ChoosePlaybackFile(const std::string& chosen) {
    std::string name = CompleteName(chosen);
    if (NameTooLong(name)) {
        Application->MessageBox("File name too long", "FILENAME", MB_OK | MB_ICONWARNING);
        return;
    }
    FinishRecording();
    PlaybackFileName = name;
    if (!FileExists(PlaybackFileName)) {
        Application->MessageBox("File not found", "PLAYBACK FILE", MB_OK | MB_ICONWARNING);
        PlaybackFileName.clear();
        return;
    }
    Label4->SetCaption(PlaybackFileName);
    LoadWaveform(PlaybackFileName);
    MediaPlayer1->FileName = PlaybackFileName;
    ResetPlayerButtons();
}
