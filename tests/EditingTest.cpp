// The sample passes alone, and the editing commands through the window with their files.
#include "EditCommands.h"
#include "WindowFixture.h"
#include "WindowState.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace {
std::vector<int> Values16(const std::vector<uint8_t>& bytes, size_t from = 0) {
    std::vector<int> v;
    for (size_t i = from; i + 1 < bytes.size(); i += 2)
        v.push_back(Sample16At(bytes, i));
    return v;
}
std::vector<uint8_t> Padded(std::vector<uint8_t> data) {
    data.resize(data.size() + 8, 0);
    return data;
}
} // namespace

TEST(Passes, NormaliseScalesToTheTargetWithOneGain) {
    auto d = Padded(Samples16({-300, 300, -150, 150}));
    SampleFormat mono16{1, 16};
    auto p = GetParameters(d.data(), 8, mono16);
    EXPECT_EQ(p.Peak, 300);
    NormaliseSamples(d.data(), 8, mono16, p, nullptr);
    EXPECT_EQ(Values16({d.begin(), d.begin() + 8}),
              (std::vector<int>{-30000, 30000, -15000, 15000}));

    std::vector<uint8_t> e = Padded({68, 188, 128, 128});
    SampleFormat mono8{1, 8};
    NormaliseSamples(e.data(), 4, mono8, GetParameters(e.data(), 4, mono8), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(e.begin(), e.begin() + 4),
              (std::vector<uint8_t>{8, 248, 128, 128}));

    // Two channels share the gain set by the louder one.
    auto s = Padded(Samples16({100, -200, -100, 200}));
    SampleFormat stereo{2, 16};
    NormaliseSamples(s.data(), 8, stereo, GetParameters(s.data(), 8, stereo), nullptr);
    EXPECT_EQ(Values16({s.begin(), s.begin() + 8}),
              (std::vector<int>{15000, -30000, -15000, 30000}));
}

TEST(Passes, NormaliseTakesTheMeanOffAndLimitsInsteadOfWrapping) {
    auto d = Padded(Samples16({100, 300, 100, 300}));
    SampleFormat mono16{1, 16};
    auto p = GetParameters(d.data(), 8, mono16);
    EXPECT_EQ(p.MeanLeft, 200);
    NormaliseSamples(d.data(), 8, mono16, p, nullptr);
    EXPECT_EQ(Values16({d.begin(), d.begin() + 8}),
              (std::vector<int>{-10000, 10000, -10000, 10000}));
    // A strong offset would push past the range: limited, never wrapped.
    auto w = Padded(Samples16({32000, 32000, 32000, -32000}));
    p = GetParameters(w.data(), 8, mono16);
    NormaliseSamples(w.data(), 8, mono16, p, nullptr);
    EXPECT_EQ(Values16({w.begin(), w.begin() + 8}).back(), -32768);
}

TEST(Passes, SilenceStaysAndThePartialLastFrameIsProcessed) {
    std::vector<uint8_t> silent8 = Padded({128, 128, 128});
    NormaliseSamples(silent8.data(), 3, {1, 8}, GetParameters(silent8.data(), 3, {1, 8}), nullptr);
    EXPECT_EQ(silent8[2], 128);
    // 16-bit mono with 3 data bytes: frame 1 begins inside the data and is processed.
    auto odd = Padded({0x2C, 0x01, 0x2C});
    auto p = GetParameters(odd.data(), 3, {1, 16});
    EXPECT_EQ(p.Peak, 300);
    NormaliseSamples(odd.data(), 3, {1, 16}, p, nullptr);
    // Frames 300 and 44 (its high byte from the zeroed spare): mean 172, peak 300.
    EXPECT_EQ(Values16({odd.begin(), odd.begin() + 2})[0], 12800);
    EXPECT_EQ(Values16({odd.begin() + 2, odd.begin() + 4})[0], -12800);
}

TEST(Passes, ReverbEchoesEveryDelayFramesEachRepeatDepthOfTheOneBefore) {
    const int frames = 2000, delay = 100;
    std::vector<int> x(frames, 0);
    x[1] = 10000;
    auto d = Padded(Samples16(x));
    ProcessReverb(d.data(), frames * 2, {1, 16}, delay, 500, nullptr);
    auto y = Values16(d);
    EXPECT_EQ(y[1], 10000);
    EXPECT_EQ(y[1 + delay], 5000);
    EXPECT_EQ(y[1 + 2 * delay], 2500);
    EXPECT_EQ(y[1 + 3 * delay], 1250);
    EXPECT_EQ(y[2 + delay], 0);
    // Frames are written while they begin before 4000 - 172 - (100 + 50) * 2 = 3528 bytes:
    // 1764 frames; those behind keep their values.
    EXPECT_EQ(ReverbFrameCount(frames * 2, {1, 16}, delay), 1764);
}

TEST(Passes, ReverbDelayZeroDoublesAndLimitsShortFilesGetNoEcho) {
    std::vector<int> x(400, 20000);
    auto d = Padded(Samples16(x));
    ProcessReverb(d.data(), 800, {1, 16}, 0, 1000, nullptr);
    auto y = Values16(d);
    EXPECT_EQ(y[0], 20000); // frame 0 is never touched
    EXPECT_EQ(y[1], 32700);
    EXPECT_EQ(y[399], 20000); // the tail keeps its value
    EXPECT_EQ(ReverbFrameCount(172 + 150 * 4, {2, 16}, 100), 0);
    std::vector<uint8_t> e(600, 255);
    e.resize(608, 0);
    ProcessReverb(e.data(), 600, {1, 8}, 1, 1000, nullptr);
    for (size_t i = 0; i < 600; ++i)
        EXPECT_TRUE(e[i] == 255 || (e[i] >= 8 && e[i] <= 248)) << i;
}

TEST(Passes, DeleteMovesTheTailDownAndClearWritesSilence) {
    std::vector<uint8_t> d = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(DeleteBytes(d.data(), 8, 2, 4), 4);
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 4), (std::vector<uint8_t>{1, 2, 7, 8}));
    ClearBytes(d.data(), 1, 2, {1, 8});
    EXPECT_EQ(d[1], 128);
    ClearBytes(d.data(), 0, 1, {1, 16});
    EXPECT_EQ(d[0], 0);
}

class Editing : public SimulatedOutputWindowTest {
  protected:
    void SetUp() override {
        SimulatedOutputWindowTest::SetUp();
        form->Show();
        std::vector<int> v;
        for (int i = 0; i < 4000; ++i)
            v.push_back((i % 200) - 100);
        original = WaveBytes(1, 22050, 16, Samples16(v));
        WriteFileBytes("a.wav", original);
        ShowFile("a.wav");
    }
    void SelectPixels(int left, int right) { SelectPlotPixels(*form, left, right); }
    std::vector<uint8_t> original;
};

TEST_F(Editing, NormaliseWritesTheWorkingCopyAndLeavesTheChosenFile) {
    form->Button5Click(form->Button5);
    EXPECT_EQ(form->Label5->Caption(), "Finished");
    EXPECT_EQ(form->PlaybackFileName, "temp.wav");
    EXPECT_EQ(ReadFileBytes("a.wav"), original);
    auto copy = ReadFileBytes("temp.wav");
    ASSERT_EQ(copy.size(), original.size());
    auto v = Values16(copy, 44);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 30000);
    EXPECT_TRUE(form->Button10->Enabled() && form->Button11->Enabled());
    EXPECT_EQ(form->ProgressBar1->Position(), 0);
    EXPECT_EQ(form->Shown.SampleBuffer(), nullptr);
    EXPECT_TRUE(boxes.Calls.empty());
}

// A file with bytes after its data chunk (another program's chunk of notes): Normalise and Add
// Reverb measure and change the samples of the data chunk only, and leave those bytes as they
// were.
TEST_F(Editing, NormaliseAndReverbKeepToTheDataChunk) {
    std::vector<int> v(4000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int(i % 100) * 20 - 990; // mean 0: the peak goes to the target
    std::vector<uint8_t> file = WaveBytes(1, 22050, 16, Samples16(v));
    const std::vector<uint8_t> trailer(400, 0x7F); // loud, were it taken for samples
    file.insert(file.end(), trailer.begin(), trailer.end());
    WriteFileBytes("t.wav", file);
    for (TButton* TForm1::*edit : {&TForm1::Button5, &TForm1::Button6}) {
        ShowFile("t.wav");
        (form.get()->*edit)->Click();
        SCOPED_TRACE((form.get()->*edit)->Caption());
        auto copy = ReadFileBytes("temp.wav");
        ASSERT_EQ(copy.size(), file.size());
        EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), copy.end() - 400))
            << "the bytes after the data chunk changed";
        auto samples = Values16(std::vector<uint8_t>(copy.begin(), copy.end() - 400), 44);
        int peak = 0;
        for (int x : samples)
            peak = std::max(peak, std::abs(x));
        if (edit == &TForm1::Button5)
            EXPECT_EQ(peak, 30000) << "levels measured beyond the data chunk";
        else
            EXPECT_GT(peak, 1000) << "the echo was scaled by bytes beyond the data chunk";
    }
}

TEST_F(Editing, DeleteShortensByExactlyTheRangeAndLowersBothSizes) {
    SelectPixels(100, 300);
    form->Button8Click(form->Button8);
    auto copy = ReadFileBytes("temp.wav");
    int64_t removed = int64_t(original.size()) - int64_t(copy.size());
    EXPECT_GT(removed, 0);
    EXPECT_EQ(removed % 2, 0);
    WaveFileHeader before, after;
    std::memcpy(&before, original.data(), 44);
    std::memcpy(&after, copy.data(), 44);
    EXPECT_EQ(int64_t(before.DataSize) - after.DataSize, removed);
    EXPECT_EQ(int64_t(before.RiffSize) - after.RiffSize, removed);
    for (TButton* b : {form->Button7, form->Button8, form->Button9})
        EXPECT_FALSE(b->Enabled());
}

TEST_F(Editing, ClearSilencesAndEmptyRangesStillWriteTheCopy) {
    SelectPixels(300, 100); // right to left: nothing
    form->Button9Click(form->Button9);
    EXPECT_EQ(ReadFileBytes("temp.wav"), original);
    EXPECT_TRUE(form->Selection.ZoomSilent);
    ShowFile("a.wav");
    SelectPixels(-50, 5000); // past both ends: the whole data
    form->Button9Click(form->Button9);
    auto copy = ReadFileBytes("temp.wav");
    EXPECT_EQ(copy.size(), original.size());
    EXPECT_TRUE(std::all_of(copy.begin() + 44, copy.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Editing, SaveMovesTheCopyAndUndoReturnsToTheChosenFile) {
    form->Button5Click(form->Button5);
    auto edited = ReadFileBytes("temp.wav");
    boxes.Answers = {IDNO};
    WriteFileBytes("b.wav", {1, 2, 3});
    chooser.Names = {std::string("b")};
    form->Button10Click(form->Button10); // declined overwrite: nothing changes
    EXPECT_EQ(ReadFileBytes("b.wav"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(form->PlaybackFileName, "temp.wav");
    boxes.Answers = {IDYES};
    chooser.Names = {std::string("b")};
    form->Button10Click(form->Button10);
    EXPECT_EQ(ReadFileBytes("b.wav"), edited);
    EXPECT_FALSE(FileExists("temp.wav"));
    EXPECT_EQ(form->PlaybackFileName, "b.wav");
    EXPECT_EQ(form->Label4->Caption(), "b.wav");
    EXPECT_FALSE(form->Button10->Enabled());
    EXPECT_EQ(ReadFileBytes("a.wav"), original);
    EXPECT_EQ(BoxTexts().front(), "This file already exists! Overwrite it? / SAVE FILE");
}

TEST_F(Editing, SaveRefusesANameTooLongAndKeepsTheWorkingCopy) {
    form->Button5Click(form->Button5);
    auto edited = ReadFileBytes("temp.wav");
    chooser.Names = {std::string(252, 'n')}; // 256 characters with ".wav"
    form->Button10Click(form->Button10);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"File name too long / FILENAME"}));
    EXPECT_EQ(ReadFileBytes("temp.wav"), edited);
    EXPECT_EQ(form->PlaybackFileName, "temp.wav");
    EXPECT_TRUE(form->Button10->Enabled());
}

TEST_F(Editing, TwoEditsThenUndoShowTheFileWithNeither) {
    form->Button5Click(form->Button5);
    form->Button6Click(form->Button6);
    auto both = ReadFileBytes("temp.wav");
    form->Button11Click(form->Button11);
    EXPECT_EQ(form->PlaybackFileName, "a.wav");
    EXPECT_EQ(ReadFileBytes("temp.wav"), both);
    EXPECT_EQ(form->Series1->YValue(0), -100);
}

TEST_F(Editing, RefusedAndFailingCasesChangeNothing) {
    chooser.Names = {std::string("temp.wav")};
    form->Button5Click(form->Button5);
    form->Button10Click(form->Button10);
    EXPECT_EQ(BoxTexts().back(), "This name is the working copy; choose another / SAVE FILE");
    EXPECT_TRUE(FileExists("temp.wav"));
    // The file vanished between showing and editing.
    std::string gone = form->Shown.Name();
    ASSERT_TRUE(DeleteFile(gone));
    int64_t step = form->Shown.PointStep();
    form->Button8Click(form->Button8);
    EXPECT_EQ(form->Label5->Caption(), "Can't load file");
    EXPECT_FALSE(FileExists(gone));
    EXPECT_EQ(form->Shown.PointStep(), step);
}

// An edit reads only a file in the window's own format: the file changed on disk (another
// width, other channels, not a wave file at all) ends the command before anything is written.
TEST_F(Editing, AFileInAnotherFormatThanTheWindowsIsNotEdited) {
    const std::vector<std::vector<uint8_t>> replacements = {
        WaveBytes(2, 22050, 16, Samples16({1, 2, 3, 4})),
        WaveBytes(1, 22050, 8, {1, 2, 3, 4}),
        WaveBytes(1, 48000, 16, Samples16({1, 2})),
        std::vector<uint8_t>(100, 'x'),
    };
    for (const auto& bytes : replacements) {
        WriteFileBytes("a.wav", bytes);
        for (const EditCommand& command : EditCommands) {
            SCOPED_TRACE(command.Name);
            form->Label5->SetCaption("");
            command.Run(*form);
            EXPECT_EQ(form->Label5->Caption(), "Can't load file");
            EXPECT_FALSE(FileExists("temp.wav"));
            EXPECT_EQ(ReadFileBytes("a.wav"), bytes);
        }
    }
}

TEST_F(Editing, AFileNeverFinishedGetsItsSizesFromItsLength) {
    auto unfinished = original;
    std::memset(unfinished.data() + 4, 0, 4);
    std::memset(unfinished.data() + 40, 0, 4);
    WriteFileBytes("u.wav", unfinished);
    ShowFile("u.wav");
    form->Button5Click(form->Button5);
    auto copy = ReadFileBytes("temp.wav");
    WaveFileHeader h = HeaderOf(copy);
    EXPECT_EQ(h.DataSize, copy.size() - 44);
    auto v = Values16(copy, 44);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 30000);
}

TEST_F(Editing, ZoomedCommandsAskAndYesUnzoomsFirst) {
    ZoomChart1To(*form, form->Chart1->ChartRect());
    boxes.Answers = {IDYES};
    form->Button5Click(form->Button5);
    EXPECT_EQ(BoxTexts().front(), "Apply to whole file? / REVERB");
    EXPECT_FALSE(form->Chart1->Zoomed());
    boxes.Calls.clear();
    form->Button5Click(form->Button5);
    EXPECT_TRUE(boxes.Calls.empty());
}

TEST_F(Editing, BarsBoxesAndPresetsStayInStep) {
    form->ComboBox1->Select(7);
    EXPECT_EQ(form->TrackBar1->Position(), 300);
    EXPECT_EQ(form->Edit1->Text(), "300");
    EXPECT_EQ(form->TrackBar2->Position(), 30);
    form->ComboBox1->Select(1);
    EXPECT_EQ(form->Edit1->Text(), "50");
    EXPECT_EQ(form->Edit2->Text(), "10");
    form->Edit1->SetText("500");
    EXPECT_EQ(form->Edit1->Text(), "300");
    EXPECT_EQ(form->TrackBar1->Position(), 300);
    form->Edit2->SetText("5");
    EXPECT_EQ(form->TrackBar2->Position(), 5);
    form->Edit2->SetText("abc");
    EXPECT_EQ(form->TrackBar2->Position(), 0);
    EXPECT_EQ(form->Edit2->Text(), "0");
    form->Edit1->SetText("075");
    EXPECT_EQ(form->Edit1->Text(), "75");
    form->Edit1->SetText("-40");
    EXPECT_EQ(form->TrackBar1->Position(), 0);
    EXPECT_EQ(form->ComboBox1->Items[form->ComboBox1->GetItemIndex()], "Small Hall - Full");
}

TEST_F(Editing, SoxReadsTheWorkingCopyWithTheSameSamples) {
    if (std::system("command -v sox >/dev/null") != 0) GTEST_SKIP() << "sox is not installed";
    form->Button6Click(form->Button6);
    ASSERT_EQ(std::system("sox temp.wav -t raw -e signed -b 16 samples.raw"), 0);
    auto copy = ReadFileBytes("temp.wav");
    EXPECT_EQ(ReadFileBytes("samples.raw"), std::vector<uint8_t>(copy.begin() + 44, copy.end()));
}

// While an edit runs, its status lines let the window's messages run: a click, a key and a close
// request that arrive then are dropped, and the window takes input again afterwards.
TEST(EditInput, NoInputOrCloseReachesTheWindowWhileAnEditRuns) {
    ScratchDir dir;
    BoxLog boxes;
    ChooserScript chooser;
    TForm1* form = nullptr;
    Application->CreateForm(form); // the main form: the one whose input an edit holds back
    UseSimulatedWaveOut(*form->MediaPlayer1);
    form->Show();
    WriteWave("a.wav", 1, 22050, 16, Samples16(std::vector<int>(4000, 300)));
    chooser.Names.push_back(std::string("a.wav"));
    form->Button2Click(form->Button2);
    QWidget* exit = form->Button3->Widget();
    QWidget* delay = form->Edit1->Widget();
    QPointF centre(exit->width() / 2.0, exit->height() / 2.0);
    auto post = [](QWidget* to, QEvent* e) { QCoreApplication::postEvent(to, e); };
    post(exit, new QMouseEvent(QEvent::MouseButtonPress, centre, exit->mapToGlobal(centre),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    post(exit, new QMouseEvent(QEvent::MouseButtonRelease, centre, exit->mapToGlobal(centre),
                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    post(delay, new QKeyEvent(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, "9"));
    post(form->Widget(), new QCloseEvent);
    form->Button5Click(form->Button5);
    EXPECT_TRUE(form->Widget()->isVisible());
    EXPECT_EQ(form->Edit1->Text(), "50");
    EXPECT_EQ(form->Label5->Caption(), "Finished");
    // Afterwards the same key reaches the box.
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_End);
    QTest::keyClick(delay, Qt::Key_9);
    EXPECT_EQ(form->Edit1->Text(), "300"); // 509, cut back to the delay's end
    delete form;
}

// Save to another file system: the working copy is copied there whole and removed; a copy whose
// write or read fails says "Can't save file" and leaves the working copy and no temporary.
TEST_F(Editing, SaveAcrossFileSystemsCopiesOrSaysItCannot) {
    char pattern[] = "/dev/shm/sonmara-save-XXXXXX";
    std::string other = mkdtemp(pattern);
    form->Button5Click(form->Button5);
    auto copy = ReadFileBytes("temp.wav");
    for (FaultPlan fault : {FaultPlan{FaultCall::Write, 1, ENOSPC}, {FaultCall::Read, 1, EIO}}) {
        chooser.Names.push_back(other + "/failed.wav");
        SetFaultPlan(fault);
        form->Button10Click(form->Button10);
        ClearFaultPlan();
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Can't save file / SAVE FILE"}))
            << FaultCallName(fault.Call);
        boxes.Calls.clear();
        EXPECT_EQ(ReadFileBytes("temp.wav"), copy);
        EXPECT_TRUE(std::filesystem::is_empty(other));
    }
    chooser.Names.push_back(other + "/saved.wav");
    form->Button10Click(form->Button10);
    EXPECT_EQ(ReadFileBytes(other + "/saved.wav"), copy);
    EXPECT_FALSE(FileExists("temp.wav"));
    EXPECT_EQ(form->Label4->Caption(), other + "/saved.wav");
    std::filesystem::remove_all(other);
}

// The attribute boxes choose the next recording's format only: a shown stereo 16-bit file plays,
// selects and is edited in its own format whatever box is ticked after it was shown.
class ShownFormat : public SimulatedOutputWindowTest {
  protected:
    void SetUp() override {
        SimulatedOutputWindowTest::SetUp();
        form->Show();
        std::vector<int> frames; // frame i holds 5i on the left and -5i on the right
        for (int i = 0; i < 6000; ++i)
            frames.insert(frames.end(), {i * 5, -i * 5});
        original = WaveBytes(2, 22050, 16, Samples16(frames));
        WriteFileBytes("s.wav", original);
    }
    struct Result {
        std::map<std::string, std::vector<uint8_t>> edited; // working copy of each command
        std::map<std::string, std::string> status;          // status line after each command
        int64_t playFrom, playTo, bytesPerPoint;
        std::string axisLabel;
    };
    // Shows the file, ticks box (if any), then plays and runs every edit command, each on a band
    // where it works on one, showing the file and ticking the box again before each.
    Result Run(TCheckBox* TForm1::*box, const std::string& file = "s.wav") {
        auto showAndTick = [&] {
            ShowFile(file);
            if (box) (form.get()->*box)->Click();
        };
        showAndTick();
        Result r{};
        r.axisLabel = form->Chart1->BottomAxis.Label(1000, 500);
        bool doDefault = true;
        form->MediaPlayer1Click(form->MediaPlayer1, btPlay, doDefault);
        r.playFrom = form->MediaPlayer1->From();
        r.playTo = form->MediaPlayer1->To();
        r.bytesPerPoint = form->BytesPerPoint();
        form->MediaPlayer1Click(form->MediaPlayer1, btStop, doDefault);
        for (const EditCommand& command : EditCommands) {
            showAndTick();
            if (command.NeedsSelection) SelectPlotPixels(*form, 100, 300);
            command.Run(*form);
            r.edited[command.Key] = ReadFileBytes("temp.wav");
            r.status[command.Key] = form->Label5->Caption();
        }
        return r;
    }
    static void ExpectSame(const Result& r, const Result& plain) {
        EXPECT_EQ(r.playFrom, plain.playFrom);
        EXPECT_EQ(r.playTo, plain.playTo);
        EXPECT_EQ(r.bytesPerPoint, plain.bytesPerPoint);
        for (const auto& [key, copy] : plain.edited)
            EXPECT_EQ(r.edited.at(key), copy) << key;
        EXPECT_EQ(r.status, plain.status);
        EXPECT_EQ(r.axisLabel, plain.axisLabel);
    }
    std::vector<uint8_t> original;
};

// Boxes ticked after a file is shown change nothing of it: the range played, the edits and the
// axis go by the file's own format, and showing it ticks its own boxes again. A stereo 16-bit
// file with "Mono", "8 bit" or 11025 ticked; a mono 8-bit file with "Stereo", "16 bit" or 44100
// ticked, where Clear writes the file's own silence (0x80).
TEST_F(ShownFormat, BoxesTickedAfterShowingChangeNothingOfTheShownFile) {
    std::vector<uint8_t> ramp(11025);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(64 + i % 128);
    WriteWave("e.wav", 1, 11025, 8, ramp);
    using Box = TCheckBox* TForm1::*;
    struct Case {
        const char* file;
        std::vector<Box> ticked;
        Box channels, width; // the file's own boxes
    };
    const Case cases[] = {
        {"s.wav",
         {&TForm1::CheckBox1, &TForm1::CheckBox3, &TForm1::CheckBox6},
         &TForm1::CheckBox2,
         &TForm1::CheckBox4},
        {"e.wav",
         {&TForm1::CheckBox2, &TForm1::CheckBox4, &TForm1::CheckBox8},
         &TForm1::CheckBox1,
         &TForm1::CheckBox3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result plain = Run(nullptr, c.file);
        if (std::string(c.file) == "s.wav") {
            ASSERT_EQ(plain.playTo - plain.playFrom, int64_t(original.size()) - 44 - 4);
        } else {
            const std::vector<uint8_t>& cleared = plain.edited.at("clear");
            ASSERT_EQ(cleared.size(), ramp.size() + 44);
            EXPECT_NE(std::find(cleared.begin() + 44, cleared.end(), 0x80), cleared.end());
        }
        for (Box box : c.ticked) {
            SCOPED_TRACE((form.get()->*box)->Caption());
            Result r = Run(box, c.file);
            ExpectSame(r, plain);
            EXPECT_EQ(r.status.at("reverb"), "Finished");
            EXPECT_TRUE((form.get()->*c.channels)->Checked() && (form.get()->*c.width)->Checked());
        }
    }
}

// Delete removes exactly the frames under the band: the copy is the file with one run of
// frames, those of the selection's byte range, taken out.
TEST_F(ShownFormat, DeleteRemovesExactlyTheSelectedFrames) {
    ShowFile("s.wav");
    TRect plot = form->Chart1->ChartRect();
    SelectPlotPixels(*form, 137, 301);
    ChartGeometry g{0, static_cast<int64_t>(form->Chart1->BottomAxis.Maximum()), plot.Left,
                    plot.Right};
    ByteRange range = SelectionByteRange(g, form->Selection.SelectionRect.Left,
                                         form->Selection.SelectionRect.Right,
                                         form->Shown.PointStep(), 4, int64_t(original.size()) - 44);
    ASSERT_GT(range.Length, 0);
    form->Button8Click(form->Button8);
    std::vector<uint8_t> expected(original);
    expected.erase(expected.begin() + 44 + range.Start,
                   expected.begin() + 44 + range.Start + range.Length);
    auto copy = ReadFileBytes("temp.wav");
    ASSERT_EQ(copy.size(), expected.size());
    EXPECT_TRUE(std::equal(copy.begin() + 44, copy.end(), expected.begin() + 44))
        << "other frames than the selected ones were removed";
}

// Each chart draws its own channel: left rising on Chart1, right falling on Chart2, in the
// values and in the red pixels above or below each chart's zero line.
TEST_F(ShownFormat, EachChartDrawsItsOwnChannel) {
    ShowFile("s.wav");
    int64_t step = form->Shown.PointStep();
    for (int k : {1, 100, 1000}) {
        EXPECT_EQ(form->Series1->YValue(k), double(k * step * 5));
        EXPECT_EQ(form->Series2->YValue(k), -double(k * step * 5));
    }
    for (TChart* chart : {form->Chart1, form->Chart2}) {
        QImage shot = chart->Widget()->grab().toImage();
        TRect plot = chart->ChartRect();
        int zero = (plot.Top + plot.Bottom) / 2, above = 0, below = 0;
        for (int y = plot.Top; y < plot.Bottom; ++y)
            for (int x = plot.Left; x < plot.Right; ++x)
                if (shot.pixel(x, y) == qRgb(255, 0, 0) && std::abs(y - zero) > 3)
                    ++(y < zero ? above : below);
        bool left = chart == form->Chart1;
        EXPECT_GT(left ? above : below, 50) << chart->Name;
        EXPECT_LT(left ? below : above, 10) << chart->Name << " draws the other channel";
    }
}

TEST_F(ShownFormat, TheNextRecordingTakesTheBoxesFormat) {
    ShowFile("s.wav");
    form->CheckBox1->Click();
    form->CheckBox3->Click();
    form->CheckBox6->Click();
    EXPECT_EQ(form->Channels, 1);
    EXPECT_EQ(form->BitsPerSample, 8);
    EXPECT_EQ(form->SampleRate, 11025);
    EXPECT_EQ(form->BytesPerPoint(), form->Shown.PointStep() * 4); // the shown file's frames
}

// A file replaced on disk since it was shown, by one of the same format but another length, is
// not edited: the selection was made on the file shown.
TEST_F(ShownFormat, AFileOfAnotherLengthSinceItWasShownIsNotEdited) {
    ShowFile("s.wav");
    SelectPlotPixels(*form, 100, 300);
    for (size_t frames : {size_t(1000), size_t(9000)}) {
        auto other = WaveBytes(2, 22050, 16, std::vector<uint8_t>(frames * 4, 7));
        WriteFileBytes("s.wav", other);
        form->Button8Click(form->Button8);
        EXPECT_EQ(form->Label5->Caption(), "Can't load file");
        EXPECT_FALSE(FileExists("temp.wav"));
        EXPECT_EQ(ReadFileBytes("s.wav"), other);
    }
}

// A show of a file that is gone says so and creates nothing; an edit of it reads nothing.
TEST_F(Editing, ShowingOrUndoingAFileThatIsGoneCreatesNothing) {
    form->Button5Click(form->Button5);
    ASSERT_EQ(std::remove("a.wav"), 0);
    form->Button11Click(form->Button11);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"File not found / PLAYBACK FILE"}));
    EXPECT_FALSE(FileExists("a.wav"));
    boxes.Calls.clear();
    form->Button5Click(form->Button5);
    EXPECT_EQ(form->Label5->Caption(), "Can't load file");
    EXPECT_FALSE(FileExists("a.wav"));
    EXPECT_TRUE(boxes.Calls.empty());
}

// Two windows in one folder: each has a working copy of its own, locked while it runs.
class WorkingCopies : public Editing {
  protected:
    void SetUp() override {
        Editing::SetUp();
        std::vector<int> v;
        for (int i = 0; i < 3000; ++i)
            v.push_back((i % 50) * 40 - 1000);
        WriteWave("b.wav", 1, 22050, 16, Samples16(v));
    }
    // A second window in its own process, editing a.wav: its commands joined by "+".
    std::unique_ptr<Child> StartWindow(const std::string& commands, const std::string& target,
                                       const std::string& out) {
        return std::make_unique<Child>(std::string(TORTURE_DRIVE) + " " + commands + " " + target +
                                       " >" + out + " 2>&1");
    }
    // This window normalises a.wav, the other one in this process adds reverb to b.wav.
    void EditInBoth(TForm1& other) {
        form->Button5Click(form->Button5);
        chooser.Names.push_back(std::string("b.wav"));
        other.Button2Click(other.Button2);
        other.Button6Click(other.Button6);
    }
};

// A second window's first edit writes its temporary beside its own working copy: the partial
// copy the first window is writing stays as it is.
TEST_F(WorkingCopies, ASecondWindowsFirstEditLeavesTheFirstWindowsPartialAlone) {
    form->Button5Click(form->Button5); // this window holds temp.wav
    const std::vector<uint8_t> partial{1, 2, 3, 4};
    WriteFileBytes("temp.wav.partial", partial); // as this window's next edit is writing it
    TForm1 other(nullptr);
    chooser.Names.push_back(std::string("b.wav"));
    other.Button2Click(other.Button2);
    other.Button6Click(other.Button6);
    EXPECT_EQ(other.Shown.WorkingCopy(), "temp-2.wav");
    EXPECT_EQ(ReadFileBytes("temp.wav.partial"), partial);
}

TEST_F(WorkingCopies, TwoWindowsInOneProcessEditAndSaveTheirOwn) {
    TForm1 other(nullptr);
    EditInBoth(other);
    EXPECT_EQ(form->Shown.WorkingCopy(), "temp.wav");
    EXPECT_EQ(other.Shown.WorkingCopy(), "temp-2.wav");
    EXPECT_EQ(other.Label4->Caption(), "b.wav");
    auto normalised = ReadFileBytes("temp.wav"), reverbed = ReadFileBytes("temp-2.wav");
    // Neither window saves under a name a running window holds.
    for (const char* held : {"temp.wav", "./temp-2.wav"}) {
        chooser.Names.push_back(std::string(held));
        form->Button10Click(form->Button10);
        EXPECT_EQ(BoxTexts().back(), "This name is the working copy; choose another / SAVE FILE");
    }
    boxes.Calls.clear();
    chooser.Names = {std::string("a-saved.wav"), std::string("b-saved.wav")};
    form->Button10Click(form->Button10);
    other.Button10Click(other.Button10);
    EXPECT_TRUE(boxes.Calls.empty());
    EXPECT_EQ(ReadFileBytes("a-saved.wav"), normalised);
    EXPECT_EQ(ReadFileBytes("b-saved.wav"), reverbed);
    // The next edit of each goes to its own copy again, its Undo to its own file.
    other.Button6Click(other.Button6);
    EXPECT_EQ(other.PlaybackFileName, "temp-2.wav");
    EXPECT_FALSE(FileExists("temp.wav"));
    other.Button11Click(other.Button11);
    EXPECT_EQ(other.PlaybackFileName, "b-saved.wav");
}

// Record Filename never takes a working copy, this window's or another's: the box, and nothing
// deleted, so the edit is still there to save.
TEST_F(WorkingCopies, RecordFilenameRefusesAWorkingCopy) {
    TForm1 other(nullptr);
    EditInBoth(other);
    ASSERT_EQ(other.Shown.WorkingCopy(), "temp-2.wav");
    auto normalised = ReadFileBytes("temp.wav"), reverbed = ReadFileBytes("temp-2.wav");
    boxes.Calls.clear();
    for (const char* held : {"temp", "./temp-2.wav"}) {
        chooser.Names.push_back(std::string(held));
        form->Button1Click(form->Button1);
        EXPECT_EQ(BoxTexts().back(), "This name is the working copy; choose another / FILENAME");
        EXPECT_EQ(form->Take.FileName(), "");
    }
    EXPECT_EQ(boxes.Calls.size(), 2u) << "an overwrite question was asked";
    EXPECT_EQ(ReadFileBytes("temp.wav"), normalised);
    EXPECT_EQ(ReadFileBytes("temp-2.wav"), reverbed);
    chooser.Names.push_back(std::string("a-saved.wav"));
    form->Button10Click(form->Button10);
    EXPECT_EQ(ReadFileBytes("a-saved.wav"), normalised);
}

TEST_F(WorkingCopies, WindowsInTwoProcessesKeepTheirOwnAndAKilledOneHoldsNothing) {
    auto first = StartWindow("normalise+stay", "unused.wav", "first.txt");
    ASSERT_EQ(WaitForLine("first.txt", "working copy "), "temp.wav")
        << "the first window never held its copy";
    auto normalised = ReadFileBytes("temp.wav");
    chooser.Names.push_back(std::string("b.wav"));
    form->Button2Click(form->Button2);
    form->Button6Click(form->Button6);
    ASSERT_EQ(form->Shown.WorkingCopy(), "temp-2.wav");
    auto reverbed = ReadFileBytes("temp-2.wav");
    // A third window takes the next free name and saves from it.
    auto third = StartWindow("normalise+save+stay", "a-saved.wav", "third.txt");
    EXPECT_EQ(WaitForLine("third.txt", "working copy "), "temp-3.wav")
        << "the third window never saved";
    EXPECT_EQ(ReadFileBytes("a-saved.wav"), normalised);
    EXPECT_EQ(ReadFileBytes("temp.wav"), normalised);
    chooser.Names.push_back(std::string("b-saved.wav"));
    form->Button10Click(form->Button10);
    EXPECT_TRUE(boxes.Calls.empty());
    EXPECT_EQ(ReadFileBytes("b-saved.wav"), reverbed);
    // A window killed outright leaves its name free for the next window.
    first->Stop();
    auto next = StartWindow("normalise+stay", "unused.wav", "next.txt");
    EXPECT_EQ(WaitForLine("next.txt", "working copy "), "temp.wav")
        << "the next window never held a copy";
}

// In a folder that users share (sticky and world-writable), a window of another user sees this
// window's lock and takes the next name.
TEST_F(WorkingCopies, AnotherUsersWindowTakesTheNextName) {
    form->Button5Click(form->Button5);
    ASSERT_EQ(form->Shown.WorkingCopy(), "temp.wav");
    ASSERT_EQ(chmod(".", 01777), 0);
    auto other = std::make_unique<Child>(
        "setpriv --reuid=65534 --regid=65534 --clear-groups env -u XDG_RUNTIME_DIR " +
        std::string(TORTURE_DRIVE) + " normalise+stay unused.wav >other.txt 2>&1");
    EXPECT_EQ(WaitForLine("other.txt", "working copy "), "temp-2.wav")
        << "the other user's window never said which copy it took";
}

// A working copy that another user's window left behind (closed with an unsaved edit, its lock
// gone) is passed over in a sticky and in a setgid shared folder: the other window takes the
// next name and the file stays as it was.
TEST_F(WorkingCopies, AnotherUsersLeftoverCopyIsPassedOver) {
    for (mode_t folder : {01777u, 02777u}) {
        SCOPED_TRACE(folder);
        ScratchDir shared;
        ASSERT_EQ(chmod(".", folder), 0);
        WriteFileBytes("a.wav", WaveBytes(1, 22050, 16, Samples16({500, -600, 700, 800})));
        WriteFileBytes("temp.wav", WaveBytes(1, 22050, 16, Samples16({5, 6, 7})));
        WriteFileBytes("temp-2.wav.partial", {1});
        auto leftover = ReadFileBytes("temp.wav");
        Child other("setpriv --reuid=65534 --regid=65534 --clear-groups env -u XDG_RUNTIME_DIR " +
                    std::string(TORTURE_DRIVE) + " normalise+stay unused.wav >other.txt 2>&1");
        EXPECT_EQ(WaitForLine("other.txt", "working copy "), "temp-3.wav")
            << "the other user's window never said which copy it took";
        EXPECT_EQ(ReadFileBytes("temp.wav"), leftover);
        EXPECT_TRUE(FileExists("temp-2.wav.partial"));
        // Its unsaved edit is never offered to this user, killed or not.
        other.Stop();
        ASSERT_TRUE(PumpUntil([] { return !NameLockHeld("temp-3.wav"); }))
            << "the other user's lock was never let go";
        form->OfferUnsavedEdits();
        EXPECT_TRUE(boxes.Calls.empty()) << "offered another user's unsaved edit";
        EXPECT_TRUE(FileExists("temp-3.wav"));
    }
}

// A stale temporary beside a working copy goes at start only when no running window holds it.
TEST_F(WorkingCopies, StartRemovesOnlyTemporariesNoWindowHolds) {
    form->Button5Click(form->Button5);
    WriteFileBytes("temp.wav.partial", {1});
    WriteFileBytes("temp-2.wav.partial", {2});
    TForm1 second(nullptr);
    EXPECT_TRUE(FileExists("temp.wav.partial"));
    EXPECT_FALSE(FileExists("temp-2.wav.partial"));
}

// The shown file without a window: it opens a file for an edit only while the file on disk is
// still what was shown, and a save goes to its own working copy through a fresh name.
TEST(ShownFileAlone, EditsOnlyTheFileAsShownAndSavesItsCopy) {
    ScratchDir dir;
    auto bytes = WaveBytes(2, 22050, 16, Samples16({1, -1, 2, -2, 3, -3}));
    std::memset(bytes.data() + 40, 0, 4); // a take never finished
    WriteFileBytes("s.wav", bytes);
    ShownFile shown;
    EXPECT_FALSE(shown.OpenForEdit()) << "nothing is shown yet";
    shown.HoldOpen(FileOpen("s.wav", fmOpenRead));
    WaveFileHeader read{};
    ASSERT_EQ(shown.ReadHeader(read), 44);
    shown.CloseFile();
    shown.ShowRead("s.wav", WaveFormat{{2, 16}, 22050});
    ASSERT_TRUE(shown.OpenForEdit());
    EXPECT_EQ(shown.Header().DataSize, 12u) << "sizes from the length";
    EXPECT_EQ(shown.LoadedDataBytes(), 12);
    ASSERT_TRUE(shown.SaveChanged(
        0, [](uint8_t*, int64_t, int64_t) {}, nullptr));
    auto copy = ReadFileBytes("temp.wav");
    EXPECT_EQ(HeaderOf(copy).DataSize, 12u);
    EXPECT_TRUE(std::equal(copy.begin() + 44, copy.end(), bytes.begin() + 44));
    EXPECT_FALSE(FileExists("temp.wav.partial"));
    EXPECT_NE(shown.SampleBuffer(), nullptr);
    shown.EndEdit();
    EXPECT_EQ(shown.SampleBuffer(), nullptr);
    // Changed on disk since it was shown: another length, another width, or gone.
    for (const auto& changed : {WaveBytes(2, 22050, 16, Samples16({1, 2})),
                                WaveBytes(1, 22050, 16, Samples16({1, 2, 3, 4, 5, 6}))}) {
        WriteFileBytes("s.wav", changed);
        EXPECT_FALSE(shown.OpenForEdit());
    }
    DeleteFile("s.wav");
    EXPECT_FALSE(shown.OpenForEdit());
}

// Each shown file in one folder holds a working copy name of its own; the temporaries that a
// killed run left behind go, those of a name still held stay.
TEST(ShownFileAlone, WorkingCopiesAreHeldApartAndStaleTemporariesGo) {
    ScratchDir dir;
    ShownFile first, second;
    first.HoldWorkingCopy();
    second.HoldWorkingCopy();
    EXPECT_EQ(first.WorkingCopy(), "temp.wav");
    EXPECT_EQ(second.WorkingCopy(), "temp-2.wav");
    EXPECT_TRUE(first.IsWorkingCopy("temp-2.wav")) << "held by a running window";
    EXPECT_FALSE(first.IsWorkingCopy("take.wav"));
    WriteFileBytes("temp.wav.partial", {1});
    WriteFileBytes("temp-3.wav.partial", {1});
    ShownFile::RemoveStalePartials();
    EXPECT_TRUE(FileExists("temp.wav.partial"));
    EXPECT_FALSE(FileExists("temp-3.wav.partial"));
}

namespace {
// A stereo 16-bit file of the given frames, written a piece at a time: a slow sweep with noise
// and an offset, so that every pass changes it and no frame repeats its neighbour.
void WriteLongWave(const std::string& name, int64_t frames, int rate = 44100) {
    auto header = WaveBytes(2, rate, 16, {});
    WaveFileHeader h = HeaderOf(header);
    h.DataSize = static_cast<uint32_t>(frames * 4);
    h.RiffSize = h.DataSize + 36;
    std::FILE* out = std::fopen(name.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(&h, sizeof h, 1, out);
    std::vector<int16_t> piece;
    uint32_t noise = 1;
    for (int64_t i = 0; i < frames;) {
        piece.clear();
        for (; i < frames && piece.size() < 1 << 20; ++i) {
            noise = noise * 1664525u + 1013904223u;
            int v = int((i * 7) % 20000) - 9000 + int(noise >> 24);
            piece.push_back(int16_t(v));
            piece.push_back(int16_t(-v / 2 + 300));
        }
        std::fwrite(piece.data(), 2, piece.size(), out);
    }
    std::fclose(out);
}

// The whole-file result of a command on a file read at once, as the passes give it on one
// block: the reference for the streamed edit.
std::vector<uint8_t> WholeFileResult(const EditCommand& c, std::vector<uint8_t> file,
                                     ByteRange range, int delayFrames, int depthTenths) {
    SampleFormat f{HeaderOf(file).ChannelCount, HeaderOf(file).SampleBits};
    int64_t size = int64_t(file.size());
    int64_t loaded = std::min<int64_t>(HeaderOf(file).DataSize, size - 44);
    file.resize(file.size() + 16, 0);
    uint8_t* data = file.data() + 44;
    std::string key = c.Key;
    LevelParameters p = GetParameters(data, loaded, f);
    if (key == "normalise") NormaliseSamples(data, loaded, f, p, nullptr);
    if (key == "reverb") {
        RemoveOffset(data, loaded, f, p.MeanLeft, p.MeanRight, nullptr);
        ProcessReverb(data, loaded, f, delayFrames, depthTenths, nullptr);
    }
    if (key == "clear") ClearBytes(data, range.Start, range.Length, f);
    if (key == "delete") {
        int64_t removed = size - 44 - DeleteBytes(data, size - 44, range.Start, range.Length);
        size -= removed;
        WaveFileHeader h = HeaderOf(file);
        h.DataSize -= static_cast<uint32_t>(removed);
        h.RiffSize -= static_cast<uint32_t>(removed);
        std::memcpy(file.data(), &h, sizeof h);
    }
    file.resize(size_t(size));
    return file;
}

// A line of /proc/self/status in kB.
int64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field) + 1);
    return -1;
}
} // namespace

using LargeEdit = WindowTest;

// Each command on a file of 300 MB, far longer than the edit's block: the process's peak
// resident memory stays within the bound above what it held before, and the working copy is
// byte for byte what the passes give on the whole file at once.
TEST_F(LargeEdit, EachCommandStaysInBoundedMemoryAndGivesTheWholeFilesResult) {
    if (!std::getenv("SONMARA_LARGE_EDIT")) GTEST_SKIP() << "runs as the slow test large_edit";
    WriteLongWave("long.wav", 75'000'000); // 300 MB
    ShowFile("long.wav");
    ASSERT_EQ(form->Shown.Length(), 300'000'044);
    form->ComboBox1->SetItemIndex(7); // "Long Echo": the longest delay
    form->ComboBox1Change(form->ComboBox1);
    int delay = 44100 * form->TrackBar1->Position() / 1000,
        depth = form->TrackBar2->Position() * 10;
    for (const EditCommand& c : EditCommands) {
        if (c.NeedsSelection) SelectPlotPixels(*form, 101, 377);
        ByteRange range = form->SelectionBytes(form->Chart1Geometry());
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        int64_t before = StatusKb("VmRSS:");
        c.Run(*form);
        int64_t peak = StatusKb("VmHWM:");
        ASSERT_EQ(form->PlaybackFileName, "temp.wav") << c.Name;
        EXPECT_LT(peak - before, 160 * 1024) << c.Name << ": peak " << peak << " kB";
        auto expected = WholeFileResult(c, ReadFileBytes("long.wav"), range, delay, depth);
        ASSERT_TRUE(ReadFileBytes("temp.wav") == expected) << c.Name;
        ShowFile("long.wav");
    }
}

// Delete and Clear of ranges that start and end inside a block, on its boundary, and across
// one or more: the copy is the whole file's result.
TEST(ShownFileAlone, RangesAtAndAcrossBlockBoundariesGiveTheWholeFilesResult) {
    ScratchDir dir;
    const int64_t block = EditStream::kBlockBytes;
    WriteLongWave("s.wav", (3 * block + 4100) / 4, 22050);
    auto file = ReadFileBytes("s.wav");
    ShownFile shown;
    shown.HoldOpen(FileOpen("s.wav", fmOpenRead));
    WaveFileHeader read{};
    ASSERT_EQ(shown.ReadHeader(read), 44);
    shown.CloseFile();
    shown.ShowRead("s.wav", WaveFormat{{2, 16}, 22050});
    struct Case {
        int64_t start, length;
    };
    // The block boundaries lie at multiples of the block from the first sample's byte 44.
    const Case cases[] = {{4, 8},
                          {block - 44 - 4, 4},
                          {block - 44, block},
                          {block - 44 - 8, 16},
                          {block - 40, 2 * block},
                          {0, 3 * block},
                          {3 * block - 44, 4100 - 44 + 44},
                          {2 * block + 4, 0}};
    for (const EditCommand* c : {FindEditCommand("delete"), FindEditCommand("clear")})
        for (Case k : cases) {
            ASSERT_TRUE(shown.OpenForEdit());
            bool deleting = std::string(c->Key) == "delete";
            ASSERT_TRUE(deleting ? shown.SaveWithout(k.start, k.length, nullptr)
                                 : shown.SaveCleared(k.start, k.length, nullptr));
            shown.EndEdit();
            ASSERT_TRUE(ReadFileBytes("temp.wav") ==
                        WholeFileResult(*c, file, ByteRange{k.start, k.length}, 0, 0))
                << c->Name << " at " << k.start << " for " << k.length;
        }
}

using EditProgress = WindowTest;

namespace {
// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++Count;
        return false;
    }
    int Count = 0;
};
} // namespace

// The bar moves over the whole command, its reads and its writes, rising step by step to its
// end while the status names each pass; the window paints what it is asked to meanwhile.
TEST_F(EditProgress, TheBarRisesThroughTheWholeCommandAndTheWindowPaints) {
    WriteLongWave("mid.wav", 5'000'000); // 20 MB: five blocks a pass
    form->Show();
    ShowFile("mid.wav");
    auto* bar = static_cast<QProgressBar*>(form->ProgressBar1->Widget());
    struct Step {
        int value;
        std::string status;
        int chartPaints; // since the command began
    };
    std::vector<Step> steps;
    PaintCounter chart(form->Chart2->Widget());
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        steps.push_back({v, form->Label5->Caption(), chart.Count});
        if (steps.size() == 1) form->Chart2->Widget()->update();
    });
    for (const EditCommand& c : EditCommands) {
        if (c.NeedsSelection) SelectPlotPixels(*form, 100, 200);
        steps.clear();
        chart.Count = 0;
        c.Run(*form);
        ASSERT_EQ(form->PlaybackFileName, "temp.wav") << c.Name;
        ASSERT_FALSE(steps.empty()) << c.Name;
        EXPECT_EQ(steps.back().value, 0) << c.Name << ": the bar empties at the end";
        steps.pop_back();
        int reads = c.MeasuresFirst ? 2 : 1;
        EXPECT_GE(steps.size(), size_t(5 * reads)) << c.Name << ": a step a block";
        for (size_t i = 1; i < steps.size(); ++i)
            EXPECT_GT(steps[i].value, steps[i - 1].value) << c.Name << " step " << i;
        EXPECT_GE(steps.back().value, bar->maximum() * 9 / 10) << c.Name;
        std::set<std::string> statuses;
        for (const Step& s : steps)
            statuses.insert(s.status);
        EXPECT_EQ(statuses.size(), size_t(reads)) << c.Name << ": measuring, then writing";
        EXPECT_GT(steps.back().chartPaints, 0) << c.Name << ": the window painted during the edit";
        ShowFile("mid.wav");
    }
}

// A window killed with an unsaved Normalise leaves it to the next start in the folder: never
// offered while its window runs; Yes shows the edited bytes as the working copy, ready to save,
// and Save writes them.
TEST_F(WorkingCopies, AKilledWindowsUnsavedEditIsOfferedAndSaved) {
    auto killed = StartWindow("normalise+stay", "unused.wav", "killed.txt");
    ASSERT_EQ(WaitForLine("killed.txt", "working copy "), "temp.wav");
    auto edited = ReadFileBytes("temp.wav");
    form->OfferUnsavedEdits();
    EXPECT_TRUE(boxes.Calls.empty()) << "offered the copy of a window still running";
    killed->Stop();
    // The killed window's locks go with its last process, which may outlive its shell a moment.
    ASSERT_TRUE(PumpUntil([] { return !NameLockHeld("temp.wav"); }))
        << "the killed window's lock was never let go";
    boxes.Answers = {IDYES};
    form->OfferUnsavedEdits();
    ASSERT_EQ(boxes.Calls.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        boxes.Calls[0].Text, std::regex("Sonmara closed with an unsaved edit of a\\.wav "
                                        "\\(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\)\\. Show it\\?")))
        << boxes.Calls[0].Text;
    EXPECT_EQ(form->PlaybackFileName, "temp.wav");
    EXPECT_EQ(form->Label4->Caption(), "a.wav") << "Undo goes back to the file edited";
    EXPECT_TRUE(form->Button10->Enabled() && form->Button11->Enabled());
    EXPECT_EQ(form->Shown.WorkingCopy(), "temp.wav");
    chooser.Names.push_back(std::string("kept.wav"));
    form->Button10Click(form->Button10);
    EXPECT_EQ(ReadFileBytes("kept.wav"), edited);
    EXPECT_FALSE(FileExists(".temp.wav.unsaved"));
    TForm1 later(nullptr);
    later.OfferUnsavedEdits();
    EXPECT_EQ(boxes.Calls.size(), 1u) << "a saved edit is offered again";
}

// A window closed with Exit after an edit leaves it too; No deletes it, and the folder holds
// nothing of it after.
TEST_F(WorkingCopies, AnUnsavedEditRefusedAtTheNextStartIsDeleted) {
    {
        TForm1 closed(nullptr);
        chooser.Names.push_back(std::string("b.wav"));
        closed.Button2Click(closed.Button2);
        closed.Button5Click(closed.Button5);
        ASSERT_EQ(closed.Shown.WorkingCopy(), "temp.wav");
        closed.Button3Click(closed.Button3);
    }
    boxes.Answers = {IDNO};
    form->OfferUnsavedEdits();
    ASSERT_EQ(boxes.Calls.size(), 1u);
    EXPECT_EQ(boxes.Calls[0].Text.rfind("Sonmara closed with an unsaved edit of b.wav (", 0), 0u)
        << boxes.Calls[0].Text;
    EXPECT_EQ(form->PlaybackFileName, "a.wav");
    for (const auto& e : std::filesystem::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find("temp"), std::string::npos) << e.path();
}
