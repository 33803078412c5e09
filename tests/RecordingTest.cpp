// Recording through the window with the simulated device, the meters, and the transport with
// its cursor on a simulated output clock.
#include "AudioIn.h"
#include "FileCalls.h"
#include "WindowFixture.h"
#include "WindowState.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QGuiApplication>
#include <QScreen>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

class Recording : public SimulatedAudioWindowTest {
  protected:
    void ChooseRecordFile(const std::string& name) {
        chooser.Names.push_back(name);
        form->Button1Click(form->Button1);
    }
    void Record(int64_t frames) {
        form->MediaPlayer1->Press(btRecord);
        DeliverPosted();
        StepSimulatedWaveIn(frames);
        DeliverPosted();
        form->MediaPlayer1->Press(btStop);
    }
};

TEST_F(Recording, StereoRecordingIsTheDeliveredFramesBehindAPatchedHeader) {
    ChooseRecordFile("take");
    Record(kStereoBuffer * 5);
    auto bytes = ReadFileBytes("take.wav");
    // 5120 stereo 16-bit frames: 20480 data bytes behind the 44-byte header.
    ASSERT_EQ(bytes.size(), 20524u);
    WaveFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(h.RiffSize, 20516u);
    EXPECT_EQ(h.DataSize, 20480u);
    for (int n = 0; n < kStereoBuffer * 5; n += 997) {
        size_t frame = 44 + size_t(n) * 4;
        int16_t left = Sample16At(bytes, frame);
        int16_t right = Sample16At(bytes, frame + 2);
        EXPECT_EQ(left, int16_t(n * 2));
        EXPECT_EQ(right, int16_t(n * 2 + 1));
    }
    EXPECT_EQ(form->Series1->Count(), kStereoBuffer * 5); // the recording is shown
    EXPECT_EQ(form->Take.Recorder(), nullptr);
    EXPECT_FALSE(form->Take.Capturing());
    EXPECT_EQ(form->CGauge1->Progress(), 0);
}

// What the screen shows of a widget now, without letting any message run first.
QImage OnScreen(TControl* control) {
    QWidget* window = control->Widget()->window();
    QImage screen = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    QRect at(control->Widget()->mapTo(window, QPoint(0, 0)), control->Widget()->size());
    return screen.copy(at).convertToFormat(QImage::Format_RGB32);
}
QImage AsDrawn(TControl* control) {
    return control->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The status line counts the recorded length in whole seconds, on the screen as each second
// passes, and keeps the final length after Stop.
TEST_F(Recording, TheStatusLineShowsTheRecordedLength) {
    form->CheckBox1->Click(); // mono 16-bit at 44100: 88200 bytes a second
    ChooseRecordFile("take");
    // Frames up to a total, in the capture buffers' size, each handed to the window before the
    // next: the window has the whole buffers among them.
    int fed = 0;
    auto feedTo = [&fed](int total) {
        for (; fed < total; fed += 256) {
            StepSimulatedWaveIn(256);
            DeliverPosted();
        }
    };
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    EXPECT_EQ(form->Label5->Caption(), "Recording 0:00");
    for (int second = 1; second <= 3; ++second) {
        feedTo(44100 * second - 256);
        EXPECT_EQ(form->Label5->Caption(), "Recording 0:0" + std::to_string(second - 1));
        feedTo(44100 * second + 256);
        EXPECT_EQ(form->Label5->Caption(), "Recording 0:0" + std::to_string(second));
    }
    feedTo(44100 * 3 + 30000); // 3.68 s: still 0:03
    EXPECT_EQ(form->Label5->Caption(), "Recording 0:03");
    EXPECT_EQ(OnScreen(form->Label5), AsDrawn(form->Label5));
    form->MediaPlayer1->Press(btStop);
    EXPECT_EQ(form->Label5->Caption(), "Recording 0:03");
    // A second take appends: the count goes on from the file's length.
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    EXPECT_EQ(form->Label5->Caption(), "Recording 0:03");
    form->MediaPlayer1->Press(btStop);
}

namespace {
// The file calls of the operating system, watched: how far each successful flush reached, and
// whether a data size written into a header ever counted more than the disk had by then.
class SyncWatch final : public FileCalls {
  public:
    SyncWatch() { UseFileCalls(this); }
    ~SyncWatch() override { UseFileCalls(nullptr); }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (count == 4 && lseek(fd, 0, SEEK_CUR) == DataSizeOffset) {
            uint32_t size;
            std::memcpy(&size, buffer, 4);
            ++SizesWritten;
            if (size > 0 && int64_t(size) + WaveHeaderBytes > Synced) ++AheadOfTheDisk;
        }
        return FileCalls::Write(fd, buffer, count);
    }
    int Flush(int fd) override {
        struct stat st {};
        fstat(fd, &st);
        int result = FileCalls::Flush(fd);
        if (result == 0) Synced = std::max<int64_t>(Synced, st.st_size);
        ++Flushes;
        return result;
    }
    std::atomic<int64_t> Synced{0};
    std::atomic<int> Flushes{0}, SizesWritten{0}, AheadOfTheDisk{0};
};
} // namespace

// Once a second a take's frames are synced to the disk before the header's sizes count them,
// and once more at Stop: after a power cut the header never claims what the disk did not get.
TEST_F(Recording, ATakesDataIsSyncedBeforeItsHeaderCountsIt) {
    form->CheckBox1->Click(); // mono 16-bit at 44100
    ChooseRecordFile("take");
    SyncWatch watch;
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    for (int second = 1; second <= 3; ++second) {
        int flushes = watch.Flushes;
        for (int fed = 0; fed < 44100; fed += 256) {
            StepSimulatedWaveIn(256);
            DeliverPosted();
        }
        ASSERT_TRUE(PumpUntil([&] { return watch.Flushes > flushes; }, 30000))
            << "no sync in second " << second;
    }
    StepSimulatedWaveIn(256);
    DeliverPosted();
    int duringTheTake = watch.SizesWritten;
    form->MediaPlayer1->Press(btStop);
    EXPECT_GE(duringTheTake, 2) << "the header's sizes were not kept during the take";
    EXPECT_GT(watch.SizesWritten, duringTheTake) << "Stop wrote no sizes";
    EXPECT_EQ(watch.AheadOfTheDisk, 0) << "a size counted frames not yet synced";
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize) + 44, int64_t(bytes.size()));
    EXPECT_EQ(watch.Synced, int64_t(bytes.size())) << "Stop did not sync the last frames";
}

// A stream that falls silent while its sound server still says it runs there (only the
// process's audio threads held up, as on a swapping machine) is no lost device: the take goes
// on. Once the server no longer says so, the silence ends the take as a device gone.
TEST_F(Recording, ASilentStreamTheServerStillRunsIsNoLostDevice) {
    std::atomic<bool> runs{true};
    config.Watched = true;
    config.RunsInTheServer = [&] { return runs.load(); };
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    StepSimulatedWaveIn(kStereoBuffer * 2);
    DeliverPosted();
    Pump(4500); // past the silence limit of three seconds
    EXPECT_TRUE(form->Take.Capturing()) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    StepSimulatedWaveIn(kStereoBuffer);
    DeliverPosted();
    runs = false;
    EXPECT_TRUE(PumpUntil([&] { return !form->Take.Capturing(); }, 30000))
        << "the silence never ended the take";
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"The sound device stopped / RECORD FILE"}));
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_EQ(int64_t(bytes.size()), 44 + kStereoBuffer * 3 * 4);
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), kStereoBuffer * 3 * 4);
}

// A status text is on the screen as soon as it is set, with no message run in between.
TEST_F(Recording, AStatusTextIsOnTheScreenAtOnce) {
    DeliverPosted();
    QImage before = OnScreen(form->Label5);
    PointAtPlaybackFile(*form, "gone.wav");
    form->Button5Click(form->Button5); // ends in "Can't load file" with no message run after it
    EXPECT_EQ(form->Label5->Caption(), "Can't load file");
    EXPECT_NE(OnScreen(form->Label5), before);
    EXPECT_EQ(OnScreen(form->Label5), AsDrawn(form->Label5));
}

// A record file that another program filled with samples the window does not record (24-bit
// here) is not added to: a box, the player idle, the file as it was.
TEST_F(Recording, AFileInAFormatNotRecordedIsNotAddedTo) {
    ChooseRecordFile("take");
    WriteWave("take.wav", 2, 44100, 24, std::vector<uint8_t>(600, 7));
    auto before = ReadFileBytes("take.wav");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Can't add to this record file; choose a new record file / RECORD "
                              "FILE"}));
    EXPECT_FALSE(form->Take.Capturing());
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
    EXPECT_EQ(ReadFileBytes("take.wav"), before);
}

// The take's length goes with the next command; a stereo take after a mono file is laid out in
// two charts from its start; a zoom dragged past the plot's right edge ends at the file's end.
TEST_F(Recording, TheScreenFollowsTheTakeAndTheNextCommand) {
    WriteWave("mono.wav", 1, 11025, 16, Samples16(std::vector<int>(11025, 300)));
    ShowFile("mono.wav");
    ASSERT_FALSE(form->Chart2->Visible());
    form->CheckBox2->Click(); // Stereo
    form->CheckBox8->Click(); // 44100
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    EXPECT_TRUE(form->Chart2->Visible()) << "a stereo take is drawn in one chart";
    EXPECT_EQ(form->ChartLayout, TForm1::Layout::TwoCharts);
    for (int fed = 0; fed < 44100 + kStereoBuffer; fed += kStereoBuffer) {
        StepSimulatedWaveIn(kStereoBuffer);
        DeliverPosted();
    }
    form->MediaPlayer1->Press(btStop);
    EXPECT_EQ(form->Label5->Caption(), "Recording 0:01");
    form->MediaPlayer1->Press(btPlay);
    EXPECT_EQ(form->Label5->Caption(), "") << "the take's length outlived a Play";
    form->MediaPlayer1->Press(btStop);
    int lastPoint = form->Series1->Count() - 1;
    SelectPlotPixels(*form, 20, form->Chart1->ChartRect().Right + 200);
    form->Button7Click(form->Button7);
    EXPECT_LE(form->Chart1->BottomAxis.Maximum(), lastPoint) << "the zoom runs past the file";
    EXPECT_GT(form->Chart1->BottomAxis.Maximum(), lastPoint - 2);
}

// Stop pressed while the window was held up writes every frame the device captured before it:
// the buffers complete, what the device held back, and the last buffer's part.
TEST_F(Recording, StopWritesEveryFrameCapturedBeforeIt) {
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    const int64_t frames = kStereoBuffer * 20 + 300; // seven buffers queued, the rest held back
    StepSimulatedWaveIn(frames);
    form->MediaPlayer1->Press(btStop); // no completion handled before it
    auto bytes = ReadFileBytes("take.wav");
    ASSERT_EQ(int64_t(bytes.size()), 44 + frames * 4);
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), frames * 4);
    for (int64_t n = 0; n < frames; n += 97)
        ASSERT_EQ(Sample16At(bytes, size_t(44 + n * 4)), int16_t(n * 2)) << n;
    DeliverPosted(); // the completions posted before Stop carry nothing now
    EXPECT_EQ(ReadFileBytes("take.wav"), bytes);
}

TEST_F(Recording, ASecondRecordingIntoTheSameNameAppends) {
    ChooseRecordFile("take");
    Record(kStereoBuffer);
    Record(2048);
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_EQ(bytes.size(), 44u + 3 * kStereoBuffer * 4);
    WaveFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(h.DataSize, 3u * kStereoBuffer * 4);
}

TEST_F(Recording, MonoEightBitFormatFromTheBoxes) {
    form->CheckBox1->Click();
    form->CheckBox3->Click();
    form->CheckBox6->Click();
    ChooseRecordFile("m8");
    form->CGauge2->SetProgress(55);
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    StepSimulatedWaveIn(256);
    DeliverPosted();
    EXPECT_EQ(form->CGauge2->Progress(), 55); // mono leaves the right meter alone
    form->MediaPlayer1->Press(btStop);
    auto bytes = ReadFileBytes("m8.wav");
    ASSERT_EQ(bytes.size(), 44u + 256);
    WaveFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(h.SamplesPerSec, 11025u);
    EXPECT_EQ(h.BlockAlign, 1);
    EXPECT_EQ(bytes[44 + 10], 20);
}

TEST_F(Recording, NoFileNameMeansNothingIsWritten) {
    form->MediaPlayer1->SetEnabled(true);
    form->BitBtn5Click(form->BitBtn5);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please enter a filename / NO FILENAME"}));
    EXPECT_FALSE(form->Take.Capturing());
    EXPECT_NE(form->Take.Recorder(), nullptr);
}

// A device that opens but does not start: Record fails as for a device that cannot be opened,
// the player idle, no take begun and no record file made; the recorder does not try again by
// itself.
TEST_F(Recording, ACaptureThatDoesNotStartIsAFailedRecord) {
    ChooseRecordFile(dir.Path("take"));
    SetFaultPlan({FaultCall::CaptureStart, 1, 1});
    form->MediaPlayer1->Press(btRecord);
    Pump(200);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "An unspecified error occurred in the sound device. / RECORD FILE"}));
    EXPECT_EQ(FaultCallCount(FaultCall::CaptureStart), 1);
    EXPECT_FALSE(form->Take.Capturing());
    EXPECT_EQ(form->Take.Recorder(), nullptr);
    EXPECT_FALSE(FileExists(dir.Path("take.wav")));
    EXPECT_EQ(PlayerButtonsDrawnEnabled(form->MediaPlayer1), Btn(btPlay) | Btn(btRecord));
    ClearFaultPlan();
}

TEST_F(Recording, ARecordFileThatCannotBeMadeSaysSoAndWritesNothing) {
    ChooseRecordFile(dir.Path("no/such/folder/take"));
    form->MediaPlayer1->Press(btRecord);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Can't open record file / RECORD FILE"}));
    EXPECT_FALSE(form->Take.Capturing());
    EXPECT_EQ(form->Take.Recorder(), nullptr);
    EXPECT_EQ(form->Take.FileHandle(), 0);
    EXPECT_EQ(form->Shown.FileHandle(), 0);
    // The player is idle again, as after Stop.
    EXPECT_EQ(PlayerButtonsDrawnEnabled(form->MediaPlayer1), Btn(btPlay) | Btn(btRecord));
    EXPECT_FALSE(form->Timer1->Enabled());
    // A record file that can be made works at once.
    ChooseRecordFile("take");
    Record(kStereoBuffer);
    EXPECT_EQ(ReadFileBytes("take.wav").size(), 44u + kStereoBuffer * 4);
}

TEST_F(Recording, PlaybackUsedBlocksStartAndStop) {
    WriteWave("p.wav", 1, 11025, 16, Samples16(std::vector<int>(2000, 5)));
    ChooseRecordFile("take");
    ShowFile("p.wav");
    form->MediaPlayer1->Press(btPlay);
    EXPECT_TRUE(form->PlaybackUsed);
    form->MediaPlayer1->Press(btStop);
    form->MediaPlayer1->Press(btRecord);
    // Record that would capture nothing says so and leaves the shown file and an idle player.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Choose the record file again / RECORD FILE"}));
    EXPECT_EQ(form->PlaybackFileName, "p.wav");
    EXPECT_EQ(form->Label4->Caption(), "p.wav");
    EXPECT_EQ(form->Series1->Count(), 2000);
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
    EXPECT_FALSE(form->Take.Capturing());
    EXPECT_FALSE(FileExists("take.wav"));
    // Choosing a record file arms recording again.
    ChooseRecordFile("take");
    Record(256);
    EXPECT_TRUE(FileExists("take.wav"));
}

struct MeterCase {
    int bits, sample, reading;
    TColor color;
};
class Meters : public ::testing::TestWithParam<MeterCase> {};
TEST_P(Meters, ReadingAndColour) {
    auto c = GetParam();
    std::vector<uint8_t> buffer;
    if (c.bits == 16)
        buffer = Samples16({c.sample, 0, 0, 0});
    else
        buffer = {uint8_t(c.sample), 128, uint8_t(c.sample), 128};
    MeterReadings m = BufferPeaks(buffer.data(), c.bits == 16 ? 2 : 2, {2, c.bits});
    EXPECT_EQ(m.Left, c.reading);
    MeterLevel want = c.color == clRed      ? MeterLevel::Red
                      : c.color == clYellow ? MeterLevel::Yellow
                                            : MeterLevel::Green;
    EXPECT_EQ(MeterLevelOf(m.Left, c.bits), want);
}
INSTANTIATE_TEST_SUITE_P(
    Table, Meters,
    ::testing::Values(MeterCase{16, 20000, 20000, clGreen}, MeterCase{16, 20001, 20001, clYellow},
                      MeterCase{16, -28000, 28000, clYellow}, MeterCase{16, 28001, 28001, clRed},
                      MeterCase{16, -32768, 32768, clRed}, MeterCase{8, 128, 0, clGreen},
                      MeterCase{8, 229, 101, clYellow}, MeterCase{8, 249, 121, clRed},
                      MeterCase{8, 100, -28, clGreen}));

// The meters take the colour of each buffer's peak while recording.
struct WindowMeterCase {
    int bits, peak;
    TColor color;
};
class MeterColours : public Recording, public ::testing::WithParamInterface<WindowMeterCase> {};
TEST_P(MeterColours, TheWindowPaintsTheLevelsColour) {
    auto c = GetParam();
    if (c.bits == 8) form->CheckBox3->Click();
    config.Signal = [&](int64_t n, int) { return n == 100 ? c.peak : (c.bits == 8 ? 128 : 0); };
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    StepSimulatedWaveIn(kStereoBuffer);
    DeliverPosted();
    EXPECT_EQ(form->CGauge1->ForeColor(), c.color);
    EXPECT_EQ(form->CGauge2->ForeColor(), c.color);
    form->MediaPlayer1->Press(btStop);
}
INSTANTIATE_TEST_SUITE_P(
    Table, MeterColours,
    ::testing::Values(WindowMeterCase{16, 20000, clGreen}, WindowMeterCase{16, -20001, clYellow},
                      WindowMeterCase{16, 28001, clRed}, WindowMeterCase{8, 228, clGreen},
                      WindowMeterCase{8, 229, clYellow}, WindowMeterCase{8, 249, clRed}));

// What a screen reader reads of the meters during a take: the one named L follows the left
// channel and the one named R the right, and a full-scale sample reads as a full meter in
// either width (the 8-bit scale ends at 127 of 128).
TEST_F(Recording, AScreenReaderReadsEachMeterByItsChannelAndScale) {
    auto read = [&](const char* name) {
        for (QWidget* w : form->Widget()->findChildren<QWidget*>()) {
            QAccessibleInterface* meter = QAccessible::queryAccessibleInterface(w);
            if (!meter || meter->text(QAccessible::Name) != name) continue;
            QAccessibleValueInterface* value = meter->valueInterface();
            if (!value) return std::pair<int, int>{-1, -1};
            return std::pair{value->currentValue().toInt(), value->maximumValue().toInt()};
        }
        return std::pair<int, int>{-1, -1};
    };
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        if (bits == 8) form->CheckBox3->Click(); // the window starts at 16 bits
        int full = bits == 8 ? 255 : -32768, silent = bits == 8 ? 128 : 0;
        config.Signal = [&](int64_t, int c) { return c == 0 ? full : silent; };
        ChooseRecordFile(bits == 8 ? "eight" : "sixteen");
        form->MediaPlayer1->Press(btRecord);
        DeliverPosted();
        StepSimulatedWaveIn(kStereoBuffer);
        DeliverPosted();
        auto [left, leftMaximum] = read("Recording Level L");
        auto [right, rightMaximum] = read("Recording Level R");
        EXPECT_EQ(leftMaximum, MeterMaximum(bits));
        EXPECT_EQ(rightMaximum, MeterMaximum(bits));
        EXPECT_GE(left * 100, leftMaximum * 99) << "the left meter does not read full";
        EXPECT_EQ(right, 0) << "the right meter moved with the left channel";
        form->MediaPlayer1->Press(btStop);
    }
}

TEST_F(Recording, CommandsFinishARunningRecordingFirst) {
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    StepSimulatedWaveIn(2048);
    DeliverPosted();
    ASSERT_TRUE(form->Take.Capturing());
    WriteWave("other.wav", 2, 44100, 16, Samples16({1, 2}));
    ShowFile("other.wav");
    EXPECT_FALSE(form->Take.Capturing());
    auto bytes = ReadFileBytes("take.wav");
    WaveFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(h.DataSize, 2048u * 4);
}

// Playback Filename and Record Filename during a take finish it and say so in the status line,
// with its length; the next command takes the words away as it takes a take's length.
TEST_F(Recording, ChoosingAnotherFileDuringATakeSaysTheTakeEnded) {
    WriteWave("other.wav", 2, 44100, 16, Samples16({1, 2}));
    const std::function<void()> commands[] = {
        [&] { ShowFile("other.wav"); },
        [&] { ChooseRecordFile("next"); },
    };
    for (const auto& choose : commands) {
        ChooseRecordFile("take");
        form->MediaPlayer1->Press(btRecord);
        DeliverPosted();
        StepSimulatedWaveIn(44100 * 2 + 1024);
        DeliverPosted();
        ASSERT_TRUE(form->Take.Capturing());
        choose();
        EXPECT_FALSE(form->Take.Capturing());
        EXPECT_EQ(form->Label5->Caption(), "Recording ended: take.wav, 0:02");
        EXPECT_EQ(HeaderOf(ReadFileBytes("take.wav")).DataSize, (44100u * 2 + 1024) * 4);
        DeleteFile("take.wav");
    }
    ShowFile("other.wav");
    EXPECT_EQ(form->Label5->Caption(), "");
}

TEST_F(Recording, AFullDiskEndsTheRecordingWithMatchingSizes) {
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 44 + 4096 * 3;
    setrlimit(RLIMIT_FSIZE, &limit);
    StepSimulatedWaveIn(kStereoBuffer * 6);
    PumpUntil([&] { return !form->Take.Running(); });
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(form->Take.Capturing());
    EXPECT_FALSE(form->Take.Running());
    EXPECT_EQ(BoxTexts().back(), "Can't write record file / RECORD FILE");
    auto bytes = ReadFileBytes("take.wav");
    WaveFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(h.DataSize, bytes.size() - 44);
    EXPECT_EQ(bytes.size(), 44u + 4096 * 3);
}

TEST_F(Recording, PlayMovesTheCursorToTheEndAndErasesIt) {
    WriteWave("p.wav", 2, 44100, 16, std::vector<uint8_t>(44100 * 4, 0));
    ShowFile("p.wav");
    form->Chart1->Repaint();
    QImage clean = form->Chart1->Image().copy();
    form->MediaPlayer1->Press(btPlay);
    ChartGeometry g = form->Chart1Geometry();
    EXPECT_EQ(form->MediaPlayer1->From(), 0);
    EXPECT_EQ(form->MediaPlayer1->To(), g.LastPoint * form->BytesPerPoint());
    EXPECT_EQ(form->Timer1->Interval(), int(g.LastPoint * form->BytesPerPoint() / 15360));
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btStop));
    AdvanceSimulatedWaveOut(500);
    form->Timer1Timer(form->Timer1);
    TRect plot = form->Chart1->ChartRect();
    EXPECT_NEAR(form->Cursor.CursorPrevX.X, plot.Left + plot.Width() / 2, 2);
    EXPECT_NE(form->Chart1->Image(), clean);
    AdvanceSimulatedWaveOut(600);
    form->Timer1Timer(form->Timer1);
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_EQ(form->Cursor.CursorPrevX.X, 0);
    EXPECT_EQ(form->Chart1->Image(), clean);
    EXPECT_TRUE(form->MediaPlayer1->AutoEnable());
    EXPECT_EQ(form->MediaPlayer1->FileName, "");
}

// A zoomed range plays from its own start: halfway through its time the cursor line stands in
// the middle of the plot, drawn on the chart's pixels there.
TEST_F(Recording, TheCursorOfAZoomedRangeCountsFromTheRangesStart) {
    WriteWave("p.wav", 2, 44100, 16, std::vector<uint8_t>(44100 * 4 * 4, 0)); // 4 s of silence
    ShowFile("p.wav");
    TRect plot = form->Chart1->ChartRect();
    // The second half of the file, zoomed: it plays at once.
    SelectPlotPixels(*form, plot.Width() / 2, plot.Width());
    form->Button7Click(form->Button7);
    ASSERT_TRUE(form->Timer1->Enabled());
    int64_t rangeBytes = form->MediaPlayer1->To() - form->MediaPlayer1->From();
    ASSERT_GT(form->MediaPlayer1->From(), 0);
    form->Chart1->Repaint();
    QImage before = form->Chart1->Image().copy();
    AdvanceSimulatedWaveOut(rangeBytes / 4 * 1000 / 44100 / 2);
    form->Timer1Timer(form->Timer1);
    int middle = plot.Left + plot.Width() / 2;
    EXPECT_NEAR(form->Cursor.CursorPrevX.X, middle, 3);
    QImage after = form->Chart1->Image();
    int changedColumn = -1;
    for (int x = plot.Left; x < plot.Right && changedColumn < 0; ++x)
        if (after.pixel(x, plot.Top + plot.Height() / 4) !=
            before.pixel(x, plot.Top + plot.Height() / 4))
            changedColumn = x;
    EXPECT_NEAR(changedColumn, middle, 3) << "the line is drawn elsewhere";
    form->MediaPlayer1->Press(btStop);
}

TEST_F(Recording, StopWithNothingPlayingDrawsNoLineAndEndsSilently) {
    WriteWave("p.wav", 2, 44100, 16, Samples16({1, 2, 3, 4}));
    ShowFile("p.wav");
    bool doDefault = true;
    form->MediaPlayer1Click(form->MediaPlayer1, btStop, doDefault);
    // With no recording to end, Stop leaves the shown file on the charts, silently.
    EXPECT_EQ(form->Series1->Count(), 2);
    EXPECT_EQ(form->PlaybackFileName, "p.wav");
    EXPECT_TRUE(boxes.Calls.empty());
    EXPECT_EQ(form->Cursor.CursorPrevX.X, 0);
    EXPECT_EQ(form->MediaPlayer1->FileName, "");
}

// A record file that would pass the 4 GiB its header can state ends the recording with "The
// record file is full", its header stating exactly what it holds: when the take finds it, and
// when a Stop drains frames past the limit that were not yet handed over. The file is made to
// stand near the limit as a sparse file.
TEST_F(Recording, TheRecordFileIsFullAtTheHeadersLimit) {
    for (bool stopDrains : {false, true}) {
        SCOPED_TRACE(stopDrains ? "a Stop drains past the limit" : "the take finds the limit");
        boxes.Calls.clear();
        std::string name = stopDrains ? "drained" : "take";
        ChooseRecordFile(name);
        form->MediaPlayer1->Press(btRecord);
        DeliverPosted();
        const off_t nearLimit = off_t(WaveFileSizeLimit) - 3000;
        ASSERT_EQ(ftruncate(form->Take.FileHandle(), nearLimit), 0);
        ASSERT_EQ(FileSeek(form->Take.FileHandle(), 0, soFromEnd), nearLimit);
        StepSimulatedWaveIn(kStereoBuffer); // 4096 bytes: past the limit
        if (stopDrains) {
            form->MediaPlayer1->Press(btStop);
            DeliverPosted();
        } else {
            PumpUntil([&] { return !form->Take.Running(); });
        }
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"The record file is full / RECORD FILE"}));
        EXPECT_FALSE(form->Take.Capturing());
        EXPECT_EQ(form->Take.State(), TakeState::Idle);
        ScopedFileHandle take(FileOpen(name + ".wav", fmOpenRead));
        WaveFileHeader h{};
        ASSERT_EQ(FileRead(take.Get(), &h, sizeof h), 44);
        EXPECT_EQ(int64_t(h.DataSize), int64_t(nearLimit) - 44);
        EXPECT_EQ(int64_t(h.RiffSize), int64_t(nearLimit) - 8);
        EXPECT_EQ(FileSeek(take.Get(), 0, soFromEnd), nearLimit);
    }
}

// When Stop cannot make the header's sizes final, it zeroes the sizes kept during the take: the
// file then shows and edits as the whole take, not as far as the last second's sizes reached.
TEST_F(Recording, AFailedStopLeavesTheWholeTakeToShowAndEdit) {
    form->CheckBox1->Click(); // mono 16-bit at 44100
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    int64_t fed = 0;
    auto feed = [&](int64_t frames) {
        for (int64_t end = fed + frames; fed < end; fed += 256) {
            StepSimulatedWaveIn(256);
            DeliverPosted();
        }
    };
    feed(44100 + 256 * 4); // past the first second: its sizes are kept once synced
    ASSERT_TRUE(PumpUntil([&] {
        feed(256);
        return HeaderOf(ReadFileBytes("take.wav")).DataSize > 0;
    })) << "the take kept no sizes in its header";
    SetFaultPlan({FaultCall::Flush, 1, EIO});
    form->MediaPlayer1->Press(btStop);
    ClearFaultPlan();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Can't write record file / RECORD FILE"}));
    auto bytes = ReadFileBytes("take.wav");
    ASSERT_EQ(int64_t(bytes.size()), 44 + fed * 2);
    EXPECT_EQ(HeaderOf(bytes).DataSize, 0u);
    EXPECT_EQ(form->Shown.DataBytes(), fed * 2);
    form->Button5Click(form->Button5); // Normalise
    EXPECT_EQ(form->Shown.DataBytes(), fed * 2);
    EXPECT_EQ(int64_t(ReadFileBytes(form->Shown.WorkingCopy()).size()), 44 + fed * 2);
}

// A window held up past its queued buffers (seven of 1024 stereo frames) loses nothing: what
// the device captured meanwhile waits and reaches the file in order. Past the device's backlog
// of a minute the recording ends with a box, the file holding every frame up to the overflow
// and the header stating what the file holds.
TEST_F(Recording, AWindowHeldUpLosesNoFramesAndABacklogOverflowSaysSo) {
    for (bool overflow : {false, true}) {
        ChooseRecordFile(overflow ? "lost" : "whole");
        form->MediaPlayer1->Press(btRecord);
        DeliverPosted();
        int64_t backlog = 44100 * int64_t(kCaptureBacklogSeconds);
        int64_t queued = kStereoBuffer * 7, beyond = overflow ? backlog + 1 : kStereoBuffer * 3;
        StepSimulatedWaveIn(queued + beyond);
        for (int i = 0; i < 8; ++i) {
            DeliverPosted();
            StepSimulatedWaveIn(0);
        }
        DeliverPosted();
        if (overflow) {
            PumpUntil([&] { return !form->Take.Running(); });
            EXPECT_EQ(BoxTexts().back(),
                      "The recording could not keep up with the sound device / RECORD FILE");
            EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
        } else {
            form->MediaPlayer1->Press(btStop);
        }
        auto bytes = ReadFileBytes(overflow ? "lost.wav" : "whole.wav");
        int64_t frames = overflow ? queued + backlog : queued + beyond;
        ASSERT_EQ(int64_t(bytes.size()), 44 + frames * 4) << overflow;
        EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), frames * 4);
        for (int64_t n = 0; n < frames; n += 211) {
            ASSERT_EQ(Sample16At(bytes, size_t(44 + n * 4)), int16_t(n * 2)) << n;
            ASSERT_EQ(Sample16At(bytes, size_t(46 + n * 4)), int16_t(n * 2 + 1)) << n;
        }
        EXPECT_FALSE(form->Take.Capturing());
    }
}

// Every way out of a take ends it in one state, Idle, with the record file closed, its header's
// sizes those of the file, the recorder freed and the meters at zero; a way the window did not
// choose says why in its box.
class TakeExits;
struct TakeExit {
    const char* name;
    std::function<void(TakeExits&)> end;
    const char* box; // "" for none
};

class TakeExits : public Recording, public ::testing::WithParamInterface<TakeExit> {
  public:
    void Press(TMPBtnType button) { form->MediaPlayer1->Press(button); }
    void PlayFile(const std::string& name) { ShowFile(name); }
    void ChooseAnother(const std::string& name) { ChooseRecordFile(name); }
};

TEST_P(TakeExits, EndInIdleWithTheHeaderFinished) {
    ChooseRecordFile("take");
    WriteWave("other.wav", 2, 44100, 16, Samples16({1, 2}));
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    StepSimulatedWaveIn(2048);
    DeliverPosted();
    ASSERT_EQ(form->Take.State(), TakeState::Recording);
    GetParam().end(*this);
    DeliverPosted();
    EXPECT_EQ(form->Take.State(), TakeState::Idle);
    EXPECT_FALSE(form->Take.Running());
    EXPECT_EQ(form->Take.Recorder(), nullptr);
    EXPECT_EQ(form->CGauge1->Progress(), 0);
    auto bytes = ReadFileBytes("take.wav");
    ASSERT_GE(bytes.size(), 44u + 2048 * 4);
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
    EXPECT_EQ(int64_t(HeaderOf(bytes).RiffSize), int64_t(bytes.size()) - 8);
    std::string box = GetParam().box;
    if (box.empty())
        EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    else
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{box}));
    ClearFaultPlan();
}

INSTANTIATE_TEST_SUITE_P(
    Table, TakeExits,
    ::testing::Values(
        TakeExit{"Stop", [](TakeExits& test) { test.Press(btStop); }, ""},
        TakeExit{"InputLost",
                 [](TakeExits&) {
                     StepSimulatedWaveIn(kStereoBuffer * 8 + 44100 * kCaptureBacklogSeconds + 1);
                 },
                 "The recording could not keep up with the sound device / RECORD FILE"},
        TakeExit{"WriteFailed",
                 [](TakeExits&) {
                     SetFaultPlan({FaultCall::Write, 1, ENOSPC});
                     StepSimulatedWaveIn(kStereoBuffer);
                 },
                 "Can't write record file / RECORD FILE"},
        TakeExit{"RecordFilename", [](TakeExits& test) { test.ChooseAnother("another"); }, ""},
        TakeExit{"PlaybackFilename", [](TakeExits& test) { test.PlayFile("other.wav"); }, ""}),
    [](const ::testing::TestParamInfo<TakeExit>& row) { return std::string(row.param.name); });

// A take driven without a window: what it tells the window is kept for the test.
class TakeWatch : public TObject, private TakeWindow {
  public:
    TakeWatch() : take(*this) {}
    bool Start(const std::string& name, WaveFormat format) {
        take.ChooseFile(name);
        take.NewRecorder(format, WAVE_MAPPER, Bind(this, &TakeWatch::Sample),
                         Bind(this, &TakeWatch::Stopped));
        return take.Recorder()->Start() == MMSYSERR_NOERROR && take.Begin();
    }
    bool Stop() {
        take.Drain();
        take.FreeRecorder();
        return take.Finish();
    }
    RecordTake take;
    std::vector<int64_t> seconds;
    std::vector<RecordEnd> ends;
    int levels = 0;

  private:
    void Sample(TObject*) { take.StoreBuffer(); }
    void Stopped(TObject*) { take.CaptureStopped(); }
    void TakeLevels(std::optional<MeterReadings> m, SampleFormat) override { levels += m ? 1 : 0; }
    void TakeSecond(int64_t second) override { seconds.push_back(second); }
    void TakeEnded(RecordEnd end) override { ends.push_back(end); }
};

class TakeAlone : public ::testing::Test {
  protected:
    void SetUp() override { UseSimulatedWaveIn(&config); }
    void TearDown() override {
        ClearFaultPlan();
        UseSimulatedWaveIn(nullptr);
    }
    ScratchDir dir;
    SimulatedWaveIn config;
    TakeWatch watch;
};

// A crash can leave a record file whose data ends in part of a frame: the next take starts on
// the last whole frame, and both takes read back as recorded, not shifted by the torn bytes.
TEST_F(TakeAlone, AnAppendAfterATornFrameStartsOnAWholeFrame) {
    std::vector<int> first;
    for (int n = 0; n < 200; ++n)
        first.push_back(-1000 - n);
    auto bytes = WaveBytes(2, 44100, 16, Samples16(first));
    bytes.insert(bytes.end(), {0x11, 0x22, 0x33}); // three bytes of a frame cut off
    WriteFileBytes("take.wav", bytes);
    watch.take.ChooseFile("take.wav");
    std::optional<WaveFormat> held;
    ASSERT_TRUE(watch.take.HeldFormat(held));
    ASSERT_EQ(held, (WaveFormat{{2, 16}, 44100}));
    ASSERT_TRUE(watch.Start("take.wav", *held));
    StepSimulatedWaveIn(kStereoBuffer);
    DeliverPosted();
    ASSERT_TRUE(watch.Stop());
    auto after = ReadFileBytes("take.wav");
    ASSERT_EQ(after.size(), 44u + 400 + kStereoBuffer * 4);
    EXPECT_EQ(int64_t(HeaderOf(after).DataSize), int64_t(after.size()) - 44);
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(Sample16At(after, 44 + size_t(n) * 2), -1000 - n) << n;
    for (int n = 0; n < kStereoBuffer; ++n) {
        ASSERT_EQ(Sample16At(after, 444 + size_t(n) * 4), int16_t(n * 2)) << n;
        ASSERT_EQ(Sample16At(after, 446 + size_t(n) * 4), int16_t(n * 2 + 1)) << n;
    }
    EXPECT_EQ(watch.levels, 1);
    EXPECT_EQ(watch.seconds, (std::vector<int64_t>{0}));
    EXPECT_TRUE(watch.ends.empty());
    EXPECT_EQ(watch.take.State(), TakeState::Idle);
}

// An end the take finds itself is told once the handler that found it has returned, and in a
// state that stores nothing more; Finish then leaves Idle with the header counting the file.
TEST_F(TakeAlone, AnEndIsToldAfterItsHandlerAndFinishLeavesIdle) {
    struct Case {
        const char* name;
        std::function<void()> end;
        TakeState state;
        RecordEnd told;
        std::optional<int64_t> stopAfter = std::nullopt;
    };
    const Case cases[] = {
        {"backlog overflow",
         [] { StepSimulatedWaveIn(kStereoBuffer * 8 + 44100 * kCaptureBacklogSeconds + 1); },
         TakeState::Ending, RecordEnd::InputLost},
        {"write fails",
         [] {
             SetFaultPlan({FaultCall::Write, 1, ENOSPC});
             StepSimulatedWaveIn(kStereoBuffer);
         },
         TakeState::Broken, RecordEnd::WriteFailed},
        // One second exactly, though the buffer that reaches it holds more.
        {"time to stop after",
         [] {
             for (int fed = 0; fed < 44100 + kStereoBuffer; fed += kStereoBuffer) {
                 StepSimulatedWaveIn(kStereoBuffer);
                 DeliverPosted();
             }
         },
         TakeState::Reached, RecordEnd::TimeReached, 1},
    };
    for (const Case& c : cases) {
        TakeWatch run;
        std::string name = std::string(c.name) + ".wav";
        run.take.StopAfter(c.stopAfter);
        ASSERT_TRUE(run.Start(name, {{2, 16}, 44100})) << c.name;
        StepSimulatedWaveIn(kStereoBuffer);
        DeliverPosted();
        ASSERT_EQ(run.take.State(), TakeState::Recording) << c.name;
        c.end();
        ASSERT_TRUE(PumpUntil([&] { return !run.ends.empty(); })) << c.name << ": no end told";
        EXPECT_EQ(run.take.State(), c.state) << c.name;
        EXPECT_EQ(run.ends, (std::vector<RecordEnd>{c.told})) << c.name;
        ClearFaultPlan();
        run.Stop();
        EXPECT_EQ(run.take.State(), TakeState::Idle) << c.name;
        EXPECT_EQ(run.take.Recorder(), nullptr) << c.name;
        auto bytes = ReadFileBytes(name);
        EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44) << c.name;
        EXPECT_EQ(run.take.FinishedBytes(), int64_t(bytes.size())) << c.name;
        if (c.stopAfter) {
            EXPECT_EQ(bytes.size(), 44u + 44100 * 4) << c.name;
        }
    }
}

// The samples of a file's data at either end of the 16-bit range.
int64_t ClippedSamplesOf(const std::vector<uint8_t>& file) {
    int64_t clipped = 0;
    for (size_t at = 44; at + 1 < file.size(); at += 2)
        clipped += Sample16At(file, at) == 32767 || Sample16At(file, at) == -32768;
    return clipped;
}

// "Stop after" ends the take at exactly its time as Stop would: drained, the header finished,
// the take shown and summed up. The clip light goes on with the take's first sample at full
// scale and stays until the next Record; the summary counts the file's clipped samples.
TEST_F(Recording, StopAfterEndsTheTakeAsStopDoesAndTheSummaryCountsClippedSamples) {
    ChooseRecordFile("take");
    form->StopAfterEdit->SetText("0:05");
    form->MediaPlayer1->Press(btRecord);
    DeliverPosted();
    EXPECT_NE(form->TakeInfo->Caption().find(" left on the disk"), std::string::npos);
    // The device's ramp reaches full scale once in every 65536 samples: 0.74 s of stereo.
    for (int fed = 0; fed < 44100 * 6 && form->Take.Running(); fed += kStereoBuffer) {
        StepSimulatedWaveIn(kStereoBuffer);
        DeliverPosted();
        if (fed == 0) {
            EXPECT_EQ(form->ClipLight->Progress(), 0) << "nothing clipped yet";
        }
    }
    EXPECT_FALSE(form->Take.Running()) << "the take did not stop by itself";
    auto bytes = ReadFileBytes("take.wav");
    ASSERT_EQ(bytes.size(), 44u + 5 * 44100 * 4);
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), 5 * 44100 * 4);
    EXPECT_EQ(form->Label5->Caption(), "Recording 0:05");
    EXPECT_EQ(form->Series1->Count() > 0, true) << "the take is shown";
    EXPECT_TRUE(form->MediaPlayer1->ActiveButtons() & Btn(btRecord)) << "the player is idle";
    int64_t clipped = ClippedSamplesOf(bytes);
    ASSERT_GT(clipped, 0);
    EXPECT_EQ(form->ClipLight->Progress(), 1);
    EXPECT_EQ(form->TakeInfo->Caption(),
              "Last take 0:05, peak 0.0 dBFS, " + std::to_string(clipped) + " clipped samples");
    // A quiet take into a new file: the light goes out at Record and stays out.
    config.Signal = [](int64_t n, int c) { return int((n % 200) - 100) * (c + 1); };
    form->StopAfterEdit->SetText("");
    ChooseRecordFile("quiet");
    Record(kStereoBuffer * 4);
    EXPECT_EQ(form->ClipLight->Progress(), 0);
    EXPECT_EQ(form->TakeInfo->Caption(), "Last take 0:00, peak -44.3 dBFS, 0 clipped samples");
}

// A time that is no time says so at Record, and no take starts.
TEST_F(Recording, AStopAfterThatIsNoTimeRecordsNothing) {
    ChooseRecordFile("take");
    for (const char* text : {"5:", "0:5", "1:60", "0:00", "soon", "-3"}) {
        boxes.Calls.clear();
        form->StopAfterEdit->SetText(text);
        form->MediaPlayer1->Press(btRecord);
        DeliverPosted();
        EXPECT_FALSE(form->Take.Running()) << text;
        ASSERT_EQ(boxes.Calls.size(), 1u) << text;
        EXPECT_EQ(boxes.Calls[0].Text, "Type the time to stop after as m:ss, or leave it empty");
        EXPECT_TRUE(form->MediaPlayer1->ActiveButtons() & Btn(btRecord)) << text;
    }
    EXPECT_FALSE(FileExists("take.wav"));
}
