// The window against a sound server of its own that dies, hangs or is slow: a recording and a
// playback notice the end of their stream, a stalled process loses no frame. Each test starts
// a private PulseAudio server with a null sink and ends it.
#include "AudioIn.h"
#include "FileCalls.h"
#include "SoundCalls.h"
#include "SoundInputs.h"
#include "SoundThread.h"
#include "WindowFixture.h"
#include "WindowState.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// A private sound server for one test, in a folder of its own; PULSE_SERVER names it.
class SoundServer {
  public:
    SoundServer() : dir_("/tmp/sonmara-server-" + std::to_string(getpid())) {
        std::string out = Run(std::string(SONMARA_SCRIPTS) + "/audio-server.sh start " + dir_);
        setenv("PULSE_SERVER", out.c_str(), 1);
        std::ifstream pid(dir_ + "/pid");
        pid >> pid_;
    }
    ~SoundServer() {
        Signal(SIGCONT);
        Run(std::string(SONMARA_SCRIPTS) + "/audio-server.sh stop " + dir_);
        std::system(("rm -rf " + dir_).c_str());
    }
    bool Up() const { return pid_ > 0; }
    void Signal(int sig) const {
        if (pid_ > 0) kill(pid_, sig);
    }

  private:
    static std::string Run(const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, p))
                out += line;
            pclose(p);
        }
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::string dir_;
    pid_t pid_ = -1;
};

// A shell command started in the background; Ended tells, without waiting, whether it ended.
class Spawned {
  public:
    explicit Spawned(const std::string& command) : pid_(fork()) {
        if (pid_ == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Spawned() {
        if (!ended_ && pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
    }
    bool Ended() {
        ended_ = ended_ || waitpid(pid_, nullptr, WNOHANG) == pid_;
        return ended_;
    }
    void Signal(int sig) const { kill(pid_, sig); }

  private:
    pid_t pid_;
    bool ended_ = false;
};

// Whether every call into the sound library has returned.
bool NoCallUnderWay() {
    auto calls = SoundLibraryCalls();
    return std::none_of(calls.begin(), calls.end(),
                        [](const SoundCallRecord& c) { return c.End == 0; });
}

// What one press may wait for the sound thread in all: its budget, and time for the window's own
// work after it on a busy machine.
constexpr int64_t kOneAction = kSoundWindowBudget.count() + 1500;

class ServerWindow : public WindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Up()) << "the private sound server did not start";
        WindowTest::SetUp();
        form->Show();
    }
    void ChooseRecordFile(const std::string& name) {
        chooser.Names.push_back(name);
        form->Button1Click(form->Button1);
    }
    // Milliseconds until done() holds, pumping the window; -1 when it never does in budgetMs.
    static int64_t MillisecondsUntil(const std::function<bool()>& done, int budgetMs) {
        QElapsedTimer clock;
        clock.start();
        return PumpUntil(done, budgetMs) ? clock.elapsed() : -1;
    }
    // A take of the stereo ramp across a stop of the whole process for stopSeconds, ended with
    // Stop once it went on for three seconds: the take's file.
    std::vector<uint8_t> TakeAcrossAStop(int stopSeconds);
    SoundServer server;
};
} // namespace

// The server killed during a recording: the recording ends by itself, with its header
// finished and a box, the player idle.
TEST_F(ServerWindow, AServerKilledDuringARecordingEndsItWithABox) {
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    Pump(1500);
    ASSERT_TRUE(form->Take.Capturing());
    server.Signal(SIGKILL);
    int64_t ms = MillisecondsUntil([&] { return !form->Take.Running(); }, 20000);
    ASSERT_GE(ms, 0) << "the recording never ended";
    std::printf("recording ended %lld ms after the server was killed\n",
                static_cast<long long>(ms));
    EXPECT_EQ(BoxTexts().back(), "The sound device stopped / RECORD FILE");
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_GT(bytes.size(), 44u + 44100);
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
}

// The server killed, or stopped and not answering, during a playback: the playback ends by
// itself, the player idle.
class ServerLostDuringAPlayback : public ServerWindow, public ::testing::WithParamInterface<int> {};

TEST_P(ServerLostDuringAPlayback, EndsIt) {
    WriteWave("long.wav", 2, 44100, 16, Samples16(std::vector<int>(44100 * 2 * 8, 1000)));
    ShowFile("long.wav");
    form->MediaPlayer1->Press(btPlay);
    Pump(1500);
    ASSERT_TRUE(form->Timer1->Enabled());
    server.Signal(GetParam());
    int64_t ms = MillisecondsUntil([&] { return !form->Timer1->Enabled(); }, 20000);
    ASSERT_GE(ms, 0) << "the playback never ended";
    std::printf("playback ended %lld ms after signal %d to the server\n",
                static_cast<long long>(ms), GetParam());
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerLostDuringAPlayback, ::testing::Values(SIGKILL, SIGSTOP));

// A server that does not answer (stopped with SIGSTOP): Stop during a playback and during a
// recording answers at once, the closing finishing in the background; a Play meanwhile ends
// with the player's box after a few seconds instead of hanging.
TEST_F(ServerWindow, AHungServerNeverHoldsUpStop) {
    WriteWave("long.wav", 2, 44100, 16, Samples16(std::vector<int>(44100 * 2 * 8, 1000)));
    ShowFile("long.wav");
    form->MediaPlayer1->Press(btPlay);
    Pump(1000);
    server.Signal(SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    form->MediaPlayer1->Press(btStop);
    int64_t stopMs = clock.elapsed();
    std::printf("Stop of a playback took %lld ms with the server stopped\n",
                static_cast<long long>(stopMs));
    EXPECT_LT(stopMs, 1000); // it waited a minute before; a few ms here
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
    clock.restart();
    form->MediaPlayer1->Widget()->findChild<QToolButton*>("Play")->click();
    int64_t playMs = clock.elapsed();
    std::printf("Play answered in %lld ms with the server stopped\n",
                static_cast<long long>(playMs));
    EXPECT_LT(playMs, kOneAction) << "Play waited past its one budget";
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back().substr(0, 33), "The sound output does not answer ");
    server.Signal(SIGCONT);
    EXPECT_TRUE(PumpUntil(NoCallUnderWay, 30000))
        << "a call into the sound library never returned after the server resumed";
    form->MediaPlayer1->Press(btStop);

    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    Pump(1000);
    ASSERT_TRUE(form->Take.Capturing());
    server.Signal(SIGSTOP);
    clock.restart();
    form->MediaPlayer1->Press(btStop);
    int64_t recordStopMs = clock.elapsed();
    std::printf("Stop of a recording took %lld ms with the server stopped\n",
                static_cast<long long>(recordStopMs));
    EXPECT_LT(recordStopMs, 1000);
    EXPECT_FALSE(form->Take.Capturing());
    EXPECT_EQ(form->Take.Recorder(), nullptr);
    server.Signal(SIGCONT);
}

// A Play given up while the sound thread is held up by something else (a long job, the close of
// a take's stream in a stopped server) ends in its box; once the thread is free again the next
// Play plays at once, and the window's end does not wait for the output.
TEST_F(ServerWindow, PlayAfterAGivenUpRequestPlaysOnceTheSoundThreadIsFree) {
    WriteWave("long.wav", 2, 44100, 16, Samples16(std::vector<int>(44100 * 2 * 4, 1000)));
    ShowFile("long.wav");
    auto playAnswers = [&](const char* when) {
        SCOPED_TRACE(when);
        boxes.Calls.clear();
        form->MediaPlayer1->Press(btPlay);
        EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
        EXPECT_TRUE(form->MediaPlayer1->Playing());
        form->MediaPlayer1->Press(btStop);
    };
    auto playGivenUp = [&] {
        boxes.Calls.clear();
        form->MediaPlayer1->Press(btPlay);
        ASSERT_FALSE(BoxTexts().empty());
        EXPECT_EQ(BoxTexts().back().substr(0, 33), "The sound output does not answer ");
    };
    playAnswers("before");
    std::atomic<bool> jobDone{false};
    SoundPost([&] {
        std::this_thread::sleep_for(kSoundWindowBudget + std::chrono::milliseconds(500));
        jobDone = true;
    });
    playGivenUp();
    ASSERT_TRUE(PumpUntil([&] { return jobDone.load(); }, 60000)) << "the long job never ended";
    playAnswers("after a long job");

    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    Pump(1000);
    ASSERT_TRUE(form->Take.Capturing());
    server.Signal(SIGSTOP);
    form->MediaPlayer1->Press(btStop);
    playGivenUp();
    server.Signal(SIGCONT);
    ASSERT_TRUE(PumpUntil(NoCallUnderWay, 30000)) << "the take's close never returned";
    playAnswers("after a take's close in a stopped server");
    QElapsedTimer clock;
    clock.start();
    form.reset();
    EXPECT_LT(clock.elapsed(), int64_t(kSoundWindowBudget.count()))
        << "the window's end waited for the output";
}

// While an open of the output hangs in a stopped server, standard error stays the program's:
// a line written meanwhile by the window's thread reaches it.
TEST_F(ServerWindow, StandardErrorStaysOpenWhileAnOpenHangs) {
    WriteWave("short.wav", 1, 22050, 16, Samples16(std::vector<int>(22050, 1000)));
    ShowFile("short.wav");
    form->MediaPlayer1->Press(btPlay); // the library is started while the server answers
    form->MediaPlayer1->Press(btStop);
    ASSERT_TRUE(PumpUntil(NoCallUnderWay, 30000));
    StandardErrorCapture captured;
    server.Signal(SIGSTOP);
    form->MediaPlayer1->Press(btPlay);
    ASSERT_FALSE(NoCallUnderWay()) << "the open did not hang";
    std::fprintf(stderr, "Sonmara: a line while the open hangs\n");
    EXPECT_NE(captured.Text().find("Sonmara: a line while the open hangs\n"), std::string::npos);
    server.Signal(SIGCONT);
    EXPECT_TRUE(PumpUntil(NoCallUnderWay, 30000));
}

namespace {
struct CountedBuffers : TObject {
    int buffers = 0;
    void Sample(TObject*) { ++buffers; }
};
} // namespace

// Record pressed at a sweep of moments through a playback's tail, while the playback's stream
// is being closed: each capture starts and delivers, and every stream opened is closed. The
// library is started once for all of it.
TEST_F(ServerWindow, RecordThroughAPlaybacksTailCapturesEveryTime) {
    WriteWave("short.wav", 2, 44100, 16, Samples16(std::vector<int>(44100 * 2 / 4, 500)));
    size_t before = SoundLibraryCalls().size();
    for (int delayMs = 0; delayMs <= 2750; delayMs += 250) {
        SCOPED_TRACE(delayMs);
        TMediaPlayer player(nullptr);
        player.FileName = "short.wav";
        player.Open();
        player.SetTimeFormat(tfBytes);
        player.SetFrom(0);
        player.SetTo(44100 * 4 / 4);
        player.Play();
        ASSERT_TRUE(PumpUntil([&] { return !player.Playing(); }, 10000)) << "never heard out";
        player.Stop(); // the tail starts
        Pump(delayMs);
        TRecorder recorder(nullptr);
        CountedBuffers counted;
        recorder.OnSample = Bind(&counted, &CountedBuffers::Sample);
        recorder.AutoStart = false;
        recorder.Quality()->SetChannels(1);
        recorder.Quality()->SetBitsPerSample(16);
        recorder.Quality()->SetFrequency(44100);
        ASSERT_EQ(recorder.Start(), MMSYSERR_NOERROR);
        EXPECT_TRUE(PumpUntil([&] { return counted.buffers >= 2; }, 10000))
            << "the capture delivered no buffers";
        recorder.Close();
    }
    std::vector<SoundCallRecord> calls;
    auto named = [&](const char* what) {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const SoundCallRecord& c) { return std::string(c.What) == what; });
    };
    // The last tail and the background closes end.
    PumpUntil(
        [&] {
            auto all = SoundLibraryCalls();
            calls.assign(all.begin() + long(before), all.end());
            return named("close the sound input") >= 12 && named("close the sound output") >= 12;
        },
        30000);
    EXPECT_EQ(named("close the sound output"), 12);
    EXPECT_EQ(named("open the sound input"), 12);
    EXPECT_EQ(named("close the sound input"), 12);
    EXPECT_LE(named("start the sound library"), 1);
    // Every one of them on the sound thread: one thread, and never the window's.
    size_t window = std::hash<std::thread::id>()(std::this_thread::get_id());
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [&](const SoundCallRecord& c) {
        return c.Thread == calls.front().Thread && c.Thread != window;
    }));
}

// A mono recording of a frame-numbered ramp, the process held off the CPU for 150 ms every
// second as a loaded or swapping machine does: every frame reaches the file, in order.
TEST_F(ServerWindow, ARecordingOfAStalledProcessComesBackWhole) {
    std::vector<int> ramp;
    for (int n = 0; n < 44100 * 7; ++n)
        ramp.push_back(int16_t(uint16_t(n)));
    WriteWave("ramp.wav", 1, 44100, 16, Samples16(ramp));
    form->CheckBox1->SetChecked(true); // Mono
    form->CheckBox4->SetChecked(true); // 16 bit
    form->CheckBox8->SetChecked(true); // 44100
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    ASSERT_TRUE(form->Take.Capturing());
    Pump(300);
    std::string self = std::to_string(getpid());
    Spawned player("paplay ramp.wav");
    Spawned staller("for i in 1 2 3 4 5 6 7; do sleep 0.85; kill -STOP " + self +
                    "; sleep 0.15; kill -CONT " + self + "; done");
    // The window goes on handling its buffers meanwhile, as it does between the stalls.
    EXPECT_TRUE(PumpUntil([&] { return player.Ended() && staller.Ended(); }, 60000))
        << "the ramp's player never ended";
    Pump(500);
    form->MediaPlayer1->Press(btStop);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    auto bytes = ReadFileBytes("take.wav");
    ASSERT_GT(bytes.size(), 44u);
    size_t samples = (bytes.size() - 44) / 2;
    size_t start = 0;
    while (start < samples && Sample16At(bytes, 44 + start * 2) == 0)
        ++start;
    ASSERT_LT(start, samples) << "the ramp was not recorded";
    int first = uint16_t(Sample16At(bytes, 44 + start * 2));
    int64_t heard = 0, wrong = 0, firstWrong = -1;
    for (size_t i = start; i < samples && heard + first < int64_t(ramp.size()); ++i, ++heard) {
        bool bad = uint16_t(Sample16At(bytes, 44 + i * 2)) != uint16_t(first + heard);
        if (bad && firstWrong < 0) firstWrong = heard;
        wrong += bad;
    }
    std::printf("ramp frames recorded from %d: %lld, wrong %lld\n", first,
                static_cast<long long>(heard), static_cast<long long>(wrong));
    EXPECT_EQ(heard + first, int64_t(ramp.size())) << "the recording ended early";
    EXPECT_EQ(wrong, 0) << "frames lost or changed, first after " << firstWrong;
}

// Play and Record against a server that does not answer from the start: each ends in its box
// within the window's budget, the window idle and answering, and each works again once the
// server answers.
TEST_F(ServerWindow, OpensAgainstAHungServerEndInABox) {
    WriteWave("short.wav", 1, 44100, 16, Samples16(std::vector<int>(44100, 700)));
    ShowFile("short.wav");
    ASSERT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
    server.Signal(SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    form->MediaPlayer1->Widget()->findChild<QToolButton*>("Play")->click();
    int64_t playMs = clock.elapsed();
    ASSERT_FALSE(BoxTexts().empty()) << "Play said nothing";
    std::printf("Play: \"%s\" after %lld ms\n", BoxTexts().back().c_str(),
                static_cast<long long>(playMs));
    EXPECT_EQ(BoxTexts().back().substr(0, 33), "The sound output does not answer ");
    EXPECT_LT(playMs, kOneAction) << "Play waited past its one budget";
    form->MediaPlayer1->Press(btStop);
    ChooseRecordFile("take");
    clock.restart();
    form->MediaPlayer1->Widget()->findChild<QToolButton*>("Record")->click();
    int64_t recordMs = clock.elapsed();
    std::printf("Record: \"%s\" after %lld ms\n", BoxTexts().back().c_str(),
                static_cast<long long>(recordMs));
    EXPECT_LT(recordMs, kOneAction) << "Record waited past its one budget";
    ASSERT_GE(BoxTexts().size(), 2u) << "Record said nothing";
    EXPECT_NE(BoxTexts().back().find("The sound device does not answer."), std::string::npos)
        << BoxTexts().back();
    // After the box the player is idle again, as drawn: Play and Record, no Stop.
    EXPECT_EQ(PlayerButtonsDrawnEnabled(form->MediaPlayer1), Btn(btPlay) | Btn(btRecord));
    server.Signal(SIGCONT);
    // The given-up opens finish and close in the background.
    EXPECT_TRUE(PumpUntil(NoCallUnderWay, 30000))
        << "a call into the sound library never returned after the server resumed";
    form->FinishRecording();
    form->MediaPlayer1->Press(btStop);
    ShowFile("short.wav");
    size_t shown = BoxTexts().size();
    form->MediaPlayer1->Widget()->findChild<QToolButton*>("Play")->click();
    EXPECT_TRUE(PumpUntil([&] { return !form->Timer1->Enabled(); }, 20000));
    EXPECT_EQ(BoxTexts().size(), shown) << BoxTexts().back();
}

namespace {
// Stereo 16-bit frames whose two samples both count the frame's number, as the sink's monitor
// hands back a file of them: seconds long, from frame 1.
void WriteStereoRamp(const std::string& name, int seconds) {
    std::vector<int> ramp;
    for (int n = 1; n <= 44100 * seconds; ++n)
        ramp.insert(ramp.end(), 2, int16_t(uint16_t(n)));
    WriteWave(name, 2, 44100, 16, Samples16(ramp));
}

// How the stereo ramp lies in frames [first, last) of a 16-bit stereo file: frames counted from
// the first that is not silence, and the first frame (from there) that does not follow the one
// before it in both channels, or -1.
struct RampRun {
    int64_t Frames = 0, FirstWrong = -1;
};
RampRun StereoRampIn(const std::vector<uint8_t>& bytes, size_t first, size_t last) {
    auto left = [&](size_t f) { return uint16_t(Sample16At(bytes, 44 + f * 4)); };
    auto right = [&](size_t f) { return uint16_t(Sample16At(bytes, 44 + f * 4 + 2)); };
    while (first < last && left(first) == 0 && right(first) == 0)
        ++first;
    RampRun run;
    for (size_t f = first; f < last; ++f, ++run.Frames) {
        bool follows = f == first || left(f) == uint16_t(left(f - 1) + 1);
        if (run.FirstWrong < 0 && (!follows || right(f) != left(f))) run.FirstWrong = run.Frames;
    }
    return run;
}
} // namespace

// A second take into the record file after the boxes were given another format: it is recorded
// in the file's own format, which the boxes then show; the first take stays byte for byte.
class TakeAppend : public ServerWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(TakeAppend, KeepsTheFilesFormat) {
    WriteStereoRamp("ramp.wav", 20);
    WriteWave("mono8.wav", 1, 11025, 8, std::vector<uint8_t>(11025, 0x90));
    ChooseRecordFile("take");
    Spawned player("paplay ramp.wav");
    form->MediaPlayer1->Press(btRecord);
    Pump(1500);
    form->MediaPlayer1->Press(btStop);
    auto first = ReadFileBytes("take.wav");
    ASSERT_GT(first.size(), 44u + 4 * 11025) << "the first take holds less than a quarter second";
    if (std::string(GetParam()) == "shown") {
        ShowFile("mono8.wav");
    } else {
        form->CheckBox1->Click(); // Mono
        form->CheckBox3->Click(); // 8 bit
        form->CheckBox6->Click(); // 11025
    }
    ASSERT_EQ(form->Channels, 1);
    form->MediaPlayer1->Press(btRecord);
    ASSERT_TRUE(form->Take.Capturing()) << (BoxTexts().empty() ? "" : BoxTexts().back());
    EXPECT_TRUE(form->CheckBox2->Checked() && form->CheckBox4->Checked() &&
                form->CheckBox8->Checked())
        << "the boxes do not show the take's format";
    Pump(1500);
    form->MediaPlayer1->Press(btStop);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    auto both = ReadFileBytes("take.wav");
    WaveFileHeader h = HeaderOf(both);
    EXPECT_EQ(h.ChannelCount, 2);
    EXPECT_EQ(h.SampleBits, 16);
    EXPECT_EQ(h.SamplesPerSec, 44100u);
    EXPECT_EQ(int64_t(h.DataSize), int64_t(both.size()) - 44);
    ASSERT_GT(both.size(), first.size() + 4 * 11025) << "the second take holds too little";
    EXPECT_TRUE(std::equal(first.begin() + 44, first.end(), both.begin() + 44))
        << "the first take's samples changed";
    size_t firstFrames = (first.size() - 44) / 4, allFrames = (both.size() - 44) / 4;
    RampRun takes[] = {StereoRampIn(both, 0, firstFrames),
                       StereoRampIn(both, firstFrames, allFrames)};
    for (const RampRun& take : takes) {
        EXPECT_GT(take.Frames, 11025) << "the ramp was not recorded";
        EXPECT_EQ(take.FirstWrong, -1) << "a take's frames are out of order";
    }
}

INSTANTIATE_TEST_SUITE_P(BoxesChangedBy, TakeAppend, ::testing::Values("shown", "ticked"));

// Zoom In while a take runs leaves the take and the player alone: Stop stays, and ends the take
// with its header finished and every frame in order.
TEST_F(ServerWindow, ZoomInDuringATakeLeavesItRunning) {
    WriteStereoRamp("ramp.wav", 20);
    ChooseRecordFile("take");
    Spawned player("paplay ramp.wav");
    form->MediaPlayer1->Press(btRecord);
    Pump(1000);
    SelectPlotPixels(*form, 40, 200);
    form->Button7Click(form->Button7);
    Pump(1000);
    EXPECT_TRUE(form->Take.Capturing());
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btStop));
    form->MediaPlayer1->Press(btStop);
    EXPECT_FALSE(form->Take.Running());
    auto bytes = ReadFileBytes("take.wav");
    Pump(300);
    EXPECT_EQ(ReadFileBytes("take.wav").size(), bytes.size()) << "the take grows after Stop";
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
    RampRun take = StereoRampIn(bytes, 0, (bytes.size() - 44) / 4);
    EXPECT_GT(take.Frames, 44100) << "the take holds less than a second of the ramp";
    EXPECT_EQ(take.FirstWrong, -1) << "frames lost or out of order";
}

// The process stopped outright for 3.5 s, three times in one take (Ctrl+Z of a program started
// from a terminal, a paused virtual machine): no box, and the take goes on with no gap.
TEST_F(ServerWindow, ATakeRidesOutLongStallsOfTheProcess) {
    WriteStereoRamp("ramp.wav", 20);
    ChooseRecordFile("take");
    Spawned player("paplay ramp.wav");
    form->MediaPlayer1->Press(btRecord);
    Pump(500);
    std::string self = std::to_string(getpid());
    Spawned staller("for i in 1 2 3; do sleep 1; kill -STOP " + self + "; sleep 3.5; kill -CONT " +
                    self + "; done");
    EXPECT_TRUE(PumpUntil([&] { return staller.Ended(); }, 60000)) << "the stalls never ended";
    Pump(1500);
    EXPECT_TRUE(form->Take.Capturing())
        << "the take ended: " << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    form->MediaPlayer1->Press(btStop);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    auto bytes = ReadFileBytes("take.wav");
    ASSERT_GT(bytes.size(), 44u);
    RampRun take = StereoRampIn(bytes, 0, (bytes.size() - 44) / 4);
    std::printf("ramp frames after the stalls: %lld, first wrong %lld\n",
                static_cast<long long>(take.Frames), static_cast<long long>(take.FirstWrong));
    EXPECT_GT(take.Frames, 44100 * 12) << "the take holds less than the stalls' twelve seconds";
    EXPECT_EQ(take.FirstWrong, -1) << "frames lost or out of order";
}

std::vector<uint8_t> ServerWindow::TakeAcrossAStop(int stopSeconds) {
    WriteStereoRamp("ramp.wav", stopSeconds + 20);
    ChooseRecordFile("take");
    Spawned player("paplay ramp.wav");
    form->MediaPlayer1->Press(btRecord);
    Pump(1000);
    std::string self = std::to_string(getpid());
    Spawned staller("sleep 0.5; kill -STOP " + self + "; sleep " + std::to_string(stopSeconds) +
                    "; kill -CONT " + self);
    EXPECT_TRUE(PumpUntil([&] { return staller.Ended(); }, (stopSeconds + 50) * 1000))
        << "the stop never ended";
    Pump(3000);
    EXPECT_TRUE(form->Take.Capturing())
        << "the take ended: " << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    form->MediaPlayer1->Press(btStop);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    return ReadFileBytes("take.wav");
}

// The process stopped for 20 s (Ctrl+Z and fg, a debugger): the sound server hands over what it
// kept in one burst as the process goes on, and the take keeps every frame of it, in order, and
// goes on.
TEST_F(ServerWindow, ATakeKeepsEveryFrameOfATwentySecondStop) {
    auto bytes = TakeAcrossAStop(20);
    ASSERT_GT(bytes.size(), 44u);
    RampRun take = StereoRampIn(bytes, 0, (bytes.size() - 44) / 4);
    std::printf("ramp frames across a 20 s stop: %lld, first wrong %lld\n",
                static_cast<long long>(take.Frames), static_cast<long long>(take.FirstWrong));
    EXPECT_GT(take.Frames, 44100 * 23) << "the take holds less than the stop and what followed";
    EXPECT_EQ(take.FirstWrong, -1) << "frames lost or out of order";
    EXPECT_EQ(form->Label5->Caption().find("lost"), std::string::npos) << form->Label5->Caption();
}

// Stopped for 40 s, longer than the sound server keeps input: the take goes on with what the
// server kept, in order, and the status line says how much input the server dropped.
TEST_F(ServerWindow, ATakeGoesOnThroughAFortySecondStopAndSaysWhatWasLost) {
    auto bytes = TakeAcrossAStop(40);
    ASSERT_GT(bytes.size(), 44u);
    RampRun kept = StereoRampIn(bytes, 0, (bytes.size() - 44) / 4);
    std::string status = form->Label5->Caption();
    std::printf("across a 40 s stop: %lld frames in order, then %lld in all; \"%s\"\n",
                static_cast<long long>(kept.FirstWrong), static_cast<long long>(kept.Frames),
                status.c_str());
    EXPECT_GT(kept.FirstWrong < 0 ? kept.Frames : kept.FirstWrong, 44100 * 15)
        << "less than the server keeps came back in order";
    double lost = 0;
    ASSERT_EQ(std::sscanf(status.c_str(), "Recording %*d:%*d, %lf s of input lost", &lost), 1)
        << status;
    EXPECT_GT(lost, 5.0);
    EXPECT_LT(lost, 35.0);
}

namespace {
// The sound server's index of this process's capture stream, as `pactl` lists it; "" for none.
std::string OwnSourceOutput() {
    std::string index, pid = std::to_string(getpid());
    FILE* p = popen("pactl list source-outputs", "r");
    if (!p) return "";
    char line[512];
    std::string current;
    while (std::fgets(line, sizeof line, p)) {
        std::string text = line;
        if (text.starts_with("Source Output #")) current = text.substr(15, text.find('\n') - 15);
        if (text.find("application.process.id = \"" + pid + "\"") != std::string::npos)
            index = current;
    }
    pclose(p);
    return index;
}
} // namespace

// The desktop moves the take's stream to another source and back (its default input changed):
// the take follows it, and the status line says the input changed when the take ends.
TEST_F(ServerWindow, AnInputMovedByTheServerIsSaid) {
    WriteStereoRamp("ramp.wav", 20);
    ChooseRecordFile("take");
    Spawned player("paplay ramp.wav");
    form->MediaPlayer1->Press(btRecord);
    Pump(1000);
    std::string stream = OwnSourceOutput();
    ASSERT_NE(stream, "") << "the server lists no capture stream of this process";
    for (const char* source : {"sonmara_loop.monitor", "sonmara_sink.monitor"}) {
        ASSERT_EQ(std::system(("pactl move-source-output " + stream + " " + source).c_str()), 0);
        Pump(1000);
    }
    EXPECT_TRUE(PumpUntil(
        [&] { return form->Take.Recorder() && form->Take.Recorder()->InputMoves() == 2; }, 30000))
        << "the moves were never seen";
    EXPECT_TRUE(form->Take.Capturing());
    form->MediaPlayer1->Press(btStop);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    std::string status = form->Label5->Caption();
    EXPECT_TRUE(status.starts_with("Recording 0:0") && status.ends_with(", input changed"))
        << status;
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
}

// A playback of a process stopped for 3.5 s resumes where it was: it is not taken for a device
// gone.
TEST_F(ServerWindow, APlaybackRidesOutALongStallOfTheProcess) {
    WriteWave("long.wav", 1, 44100, 16, Samples16(std::vector<int>(44100 * 12, 700)));
    ShowFile("long.wav");
    form->MediaPlayer1->Press(btPlay);
    ASSERT_TRUE(form->Timer1->Enabled()) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    Pump(1000);
    std::string self = std::to_string(getpid());
    Spawned staller("sleep 0.2; kill -STOP " + self + "; sleep 3.5; kill -CONT " + self);
    EXPECT_TRUE(PumpUntil([&] { return staller.Ended(); }, 30000)) << "the stall never ended";
    Pump(1500);
    EXPECT_TRUE(form->MediaPlayer1->Playing()) << "the playback ended after the stall";
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    form->MediaPlayer1->Press(btStop);
}

namespace {
// The disk under the record file stalls once (a USB stick, a network folder, a disk spinning
// up): the first write of a capture buffer after Arm blocks for 2.5 s.
class StallingDisk final : public FileCalls {
  public:
    StallingDisk() { UseFileCalls(this); }
    ~StallingDisk() override { UseFileCalls(nullptr); }
    StallingDisk(const StallingDisk&) = delete;
    StallingDisk& operator=(const StallingDisk&) = delete;
    void Arm() { armed_ = true; }
    bool Stalling() const { return stalling_; }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (count >= 1024 && armed_.exchange(false)) {
            stalling_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
        return FileCalls::Write(fd, buffer, count);
    }

  private:
    std::atomic<bool> armed_{false}, stalling_{false};
};
} // namespace

// Stop pressed while the record file's disk is stalled: once the write returns, the take ends
// with every frame captured up to the press, in order and with no gap.
TEST_F(ServerWindow, StopDuringAStalledDiskKeepsEveryFrameUpToThePress) {
    WriteStereoRamp("ramp.wav", 20);
    ChooseRecordFile("take");
    StallingDisk disk;
    Spawned player("paplay ramp.wav");
    auto recordPressed = std::chrono::steady_clock::now();
    form->MediaPlayer1->Press(btRecord);
    ASSERT_TRUE(form->Take.Capturing());
    Pump(1500);
    disk.Arm();
    std::atomic<int64_t> stopPressedNs{0};
    // The user's press comes while the window's thread waits on the disk; it is handled after.
    std::thread user([&] {
        while (!disk.Stalling())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        stopPressedNs = (std::chrono::steady_clock::now() - recordPressed).count();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { form->MediaPlayer1->Press(btStop); },
            Qt::QueuedConnection);
    });
    bool ended = PumpUntil([&] { return stopPressedNs > 0 && !form->Take.Running(); }, 30000);
    user.join();
    ASSERT_TRUE(ended) << "the take never ended after Stop";
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    auto bytes = ReadFileBytes("take.wav");
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
    double takeSeconds = double(bytes.size() - 44) / (44100 * 4);
    double pressSeconds = double(stopPressedNs) * 1e-9;
    std::printf("take of %.2f s, Stop pressed %.2f s after Record\n", takeSeconds, pressSeconds);
    // Up to the press, less the start of capture and the device's own latency.
    EXPECT_GT(takeSeconds, pressSeconds - 0.5) << "the take ends before the press";
    RampRun take = StereoRampIn(bytes, 0, (bytes.size() - 44) / 4);
    EXPECT_EQ(take.FirstWrong, -1) << "frames lost or out of order";
}

namespace {
// The stereo ramp played into the sink and recorded by the window of a program of its own (the
// torture driver's "record").
struct TakeInItsOwnProgram {
    // environment: assignments for the program's command line, such as its display.
    // shell: commands of the shell that starts it, such as a trap.
    explicit TakeInItsOwnProgram(const std::string& environment = "", const std::string& shell = "")
        : program(shell + "exec env " + environment + " " + std::string(TORTURE_DRIVE) +
                  " record take.wav >out.txt 2>&1") {}
    bool rampWritten = (WriteStereoRamp("ramp.wav", 20), true);
    Spawned player{"paplay ramp.wav"};
    Spawned program;
    // What never came of a take grown to seconds of audio, or "".
    std::string GrownTo(double seconds) {
        if (WaitForLine("out.txt", "record") != "ing") return "the take never started";
        bool grown = PumpUntil(
            [&] {
                std::error_code error;
                auto size = std::filesystem::file_size("take.wav", error);
                return !error && double(size) >= 44 + seconds * 44100 * 4;
            },
            30000);
        return grown ? "" : "the take never held " + std::to_string(seconds) + " s";
    }
};
} // namespace

// SIGTERM, SIGHUP and SIGINT during a take end it as Stop does and the program as Exit does: the
// header is finished and the frames are in order up to the signal.
class SignalDuringATake : public ServerWindow, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringATake, FinishesTheHeader) {
    TakeInItsOwnProgram take;
    ASSERT_EQ(take.GrownTo(2), "");
    take.program.Signal(GetParam());
    ASSERT_TRUE(PumpUntil([&] { return take.program.Ended(); }, 30000))
        << "the program did not end on signal " << GetParam();
    auto bytes = ReadFileBytes("take.wav");
    WaveFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(int64_t(h.DataSize), int64_t(bytes.size()) - 44);
    EXPECT_EQ(int64_t(h.RiffSize), int64_t(bytes.size()) - 8);
    RampRun ramp = StereoRampIn(bytes, 0, (bytes.size() - 44) / 4);
    EXPECT_GT(ramp.Frames, 44100) << "the ramp was not recorded";
    EXPECT_EQ(ramp.FirstWrong, -1) << "frames lost or out of order";
}

INSTANTIATE_TEST_SUITE_P(EndSignals, SignalDuringATake, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

// A program started with SIGHUP ignored (nohup, a script's background job) keeps it ignored: the
// take goes on through a SIGHUP, and SIGTERM still ends it whole.
TEST_F(ServerWindow, ATakeStartedWithHangUpIgnoredSurvivesIt) {
    TakeInItsOwnProgram take("", "trap '' HUP; ");
    ASSERT_EQ(take.GrownTo(1), "");
    take.program.Signal(SIGHUP);
    ASSERT_EQ(take.GrownTo(3), "") << "the take ended on SIGHUP";
    EXPECT_FALSE(take.program.Ended());
    take.program.Signal(SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return take.program.Ended(); }, 30000));
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
}

// A take killed outright keeps a header whose sizes follow it to within a second or so: every
// player reads what was recorded up to then.
TEST_F(ServerWindow, AKilledTakeKeepsSizesOfItsLastSecond) {
    TakeInItsOwnProgram take;
    ASSERT_EQ(take.GrownTo(3), "");
    take.program.Signal(SIGKILL);
    ASSERT_TRUE(PumpUntil([&] { return take.program.Ended(); }, 30000));
    auto bytes = ReadFileBytes("take.wav");
    WaveFileHeader h = HeaderOf(bytes);
    EXPECT_GE(h.DataSize, 2u * 44100 * 4) << "the sizes cover less than two seconds";
    EXPECT_LE(int64_t(h.DataSize), int64_t(bytes.size()) - 44);
    EXPECT_EQ(int64_t(h.RiffSize), int64_t(h.DataSize) + 36);
}

// The server killed in the middle of a take: the program says so in its box and nothing else;
// the sound libraries' own reports of the loss never reach standard error.
TEST_F(ServerWindow, AServerKilledMidTakeLeavesStandardErrorQuiet) {
    TakeInItsOwnProgram take;
    ASSERT_EQ(take.GrownTo(1), "");
    server.Signal(SIGKILL);
    EXPECT_EQ(WaitForLine("out.txt", "box: ", 30000), "The sound device stopped")
        << "the take never ended in its box";
    Pump(1000);
    take.program.Signal(SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return take.program.Ended(); }, 30000));
    // The program's own lines, and the toolkit's word on a test machine's missing runtime folder.
    std::ifstream out("out.txt");
    for (std::string line; std::getline(out, line);)
        EXPECT_TRUE(line == "recording" || line.starts_with("box: ") ||
                    line.starts_with("QStandardPaths: "))
            << "printed: " << line;
}

// Record and Play with the server gone say that there is no device, not that the format is
// wrong; the player is idle after each box.
TEST_F(ServerWindow, RecordAndPlayWithTheServerGoneSayThereIsNoDevice) {
    WriteWave("short.wav", 1, 44100, 16, Samples16(std::vector<int>(44100, 700)));
    ShowFile("short.wav");
    form->MediaPlayer1->Press(btPlay); // the library starts while the server is there
    form->MediaPlayer1->Press(btStop);
    server.Signal(SIGKILL);
    Pump(500);
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    ASSERT_FALSE(BoxTexts().empty()) << "Record said nothing";
    EXPECT_EQ(BoxTexts().back(),
              "waveInOpenQuery: There is no sound input device on this system. / RECORD FILE");
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
    ShowFile("short.wav");
    form->MediaPlayer1->Press(btPlay);
    EXPECT_EQ(BoxTexts().back(), "There is no sound output device / PLAYBACK FILE");
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
}

namespace {
int ThreadsOfThisProcess() {
    std::error_code error;
    auto tasks = std::filesystem::directory_iterator("/proc/self/task", error);
    return int(std::distance(tasks, std::filesystem::directory_iterator()));
}
} // namespace

// Eight Record presses against a server that does not answer: each ends in its box, no thread is
// left behind once the server answers again, and only one call was ever held up in the library.
TEST_F(ServerWindow, RecordPressesAgainstAHungServerPileNothingUp) {
    WriteWave("short.wav", 1, 44100, 16, Samples16(std::vector<int>(4410, 700)));
    ShowFile("short.wav");
    form->MediaPlayer1->Press(btPlay); // the library and its threads start while the server is up
    EXPECT_TRUE(PumpUntil([&] { return !form->Timer1->Enabled(); }, 20000));
    ASSERT_TRUE(PumpUntil(NoCallUnderWay, 20000));
    Pump(3000); // the playback's tail closes
    int threads = ThreadsOfThisProcess();
    int64_t pressed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    server.Signal(SIGSTOP);
    ChooseRecordFile("take");
    for (int press = 0; press < 8; ++press) {
        size_t shown = BoxTexts().size();
        form->MediaPlayer1->Press(btRecord);
        ASSERT_EQ(BoxTexts().size(), shown + 1) << "press " << press << " said nothing";
        EXPECT_NE(BoxTexts().back().find("does not answer"), std::string::npos)
            << BoxTexts().back();
        EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
    }
    std::printf("threads: %d before the presses, %d after them\n", threads, ThreadsOfThisProcess());
    // The one call held up may have started a thread of the library's own, no more.
    EXPECT_LE(ThreadsOfThisProcess(), threads + 1) << "threads piled up behind the hung server";
    server.Signal(SIGCONT);
    EXPECT_TRUE(PumpUntil(NoCallUnderWay, 30000)) << "a call never returned after the server";
    EXPECT_TRUE(PumpUntil([&] { return ThreadsOfThisProcess() <= threads; }, 30000))
        << ThreadsOfThisProcess() << " threads, " << threads << " before the presses";
    auto calls = SoundLibraryCalls();
    int held = int(std::count_if(calls.begin(), calls.end(), [&](const SoundCallRecord& c) {
        return c.Begin >= pressed && c.End - c.Begin > 1'000'000'000;
    }));
    EXPECT_EQ(held, 1) << "calls held up in the library";
}

// The display going away under a take (a logout, the X server ended): the program ends, and the
// take is finished on the way out as the close button would finish it.
TEST_F(ServerWindow, TheDisplayGoingAwayFinishesTheTake) {
    Spawned display("exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset "
                    "3>display.txt "
                    ">/dev/null 2>&1");
    std::string number = WaitForLine("display.txt", "", 30000);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display number";
    TakeInItsOwnProgram take("QT_QPA_PLATFORM=xcb DISPLAY=:" + number);
    ASSERT_EQ(take.GrownTo(2), "");
    display.Signal(SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return take.program.Ended(); }, 30000))
        << "the program outlived its display";
    auto bytes = ReadFileBytes("take.wav");
    WaveFileHeader h = HeaderOf(bytes);
    EXPECT_EQ(int64_t(h.DataSize), int64_t(bytes.size()) - 44) << "the header was not finished";
    EXPECT_EQ(int64_t(h.RiffSize), int64_t(bytes.size()) - 8);
    RampRun ramp = StereoRampIn(bytes, 0, (bytes.size() - 44) / 4);
    EXPECT_GT(ramp.Frames, 44100) << "the ramp was not recorded";
    EXPECT_EQ(ramp.FirstWrong, -1) << "frames lost or out of order";
}

// The server's own listing of its sources, name and description, in its order.
std::vector<SoundInput> ServersOwnSources() {
    std::vector<SoundInput> sources;
    FILE* p = popen("LC_ALL=C pactl list sources", "r");
    char line[1024];
    while (p && std::fgets(line, sizeof line, p)) {
        std::string text = line;
        text.erase(0, text.find_first_not_of(" \t"));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.starts_with("Name: ")) sources.push_back({"pulse:" + text.substr(6), ""});
        if (text.starts_with("Description: ") && !sources.empty())
            sources.back().Name = text.substr(13);
    }
    if (p) pclose(p);
    return sources;
}

// The inputs are the server's sources, monitors of its outputs among them, by the names its
// own listing gives; a server that hangs lists none within one action's deadline.
TEST_F(ServerWindow, TheInputsAreTheServersSourcesByTheirDesktopNames) {
    std::vector<SoundInput> own = ServersOwnSources();
    ASSERT_FALSE(own.empty()) << "pactl listed no source";
    std::vector<SoundInput> listed = waveInListInputs();
    EXPECT_EQ(listed, own);
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const SoundInput& input) {
        return input.Id == "pulse:sonmara_sink.monitor" && !input.Name.empty();
    }));
    server.Signal(SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waveInListInputs().empty());
    EXPECT_LT(clock.elapsed(), kSoundWindowBudget.count() + 2000)
        << "the list waited on a hung server";
    server.Signal(SIGCONT);
}

// A chosen source opened while its server hangs: the open answers that the device does not answer
// within the action's deadline, and the source opens once the server goes on.
TEST_F(ServerWindow, AChosenSourceOpenedOnAHungServerAnswersInTime) {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    unsigned device = waveInDeviceOfInput("pulse:sonmara_sink.monitor");
    HWAVEIN handle = nullptr;
    server.Signal(SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(waveInOpen(&handle, device, &format, 0, 0, 0), MMSYSERR_NOANSWER);
    EXPECT_LT(clock.elapsed(), kSoundWindowBudget.count() + 2000)
        << "the open waited on a hung server";
    server.Signal(SIGCONT);
    ASSERT_EQ(waveInOpen(&handle, device, &format, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
}

namespace {
// A null sink of the test's own beside the server's two: its monitor is one more input,
// delivering in small blocks as the server's own does (a low-latency client attached, and a
// short capture). The module's index, for unloading it; "" when the server did not load it.
std::string LoadOtherSink() {
    std::string index;
    if (FILE* p = popen("pactl load-module module-null-sink sink_name=sonmara_other rate=44100 "
                        "sink_properties=device.description=Other",
                        "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, p)) index = line;
        pclose(p);
    }
    while (!index.empty() && !std::isdigit(static_cast<unsigned char>(index.back())))
        index.pop_back();
    std::system("pactl load-module module-loopback source=sonmara_other.monitor "
                "sink=sonmara_loop latency_msec=20 >/dev/null; "
                "timeout 1 parec -d sonmara_other.monitor >/dev/null 2>&1");
    return index;
}

// Opens the input list as a user does (its items made afresh) and closes it again.
void OpenInputList(TForm1& form) {
    auto* combo = static_cast<QComboBox*>(form.InputBox->Widget());
    combo->showPopup();
    combo->hidePopup();
}

// The index of the input list's item with this text; -1 for none.
int InputItem(const TForm1& form, const std::string& text) {
    for (int i = 0; i < form.InputBox->Items.Count(); ++i)
        if (form.InputBox->Items[i] == text) return i;
    return -1;
}

// Picks the item of the input list with this text, the list opened first; false when none has it.
bool PickInput(TForm1& form, const std::string& text) {
    OpenInputList(form);
    int item = InputItem(form, text);
    if (item >= 0) form.InputBox->Select(item);
    return item >= 0;
}

std::string ChosenItem(const TForm1& form) {
    int index = form.InputBox->GetItemIndex();
    return index < 0 ? std::string() : form.InputBox->Items[index];
}

// Frames of a 16-bit stereo take whose two samples are both this level.
int64_t FramesAtLevel(const std::vector<uint8_t>& bytes, int level) {
    int64_t frames = 0;
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
        frames += Sample16At(bytes, at) == level && Sample16At(bytes, at + 2) == level;
    return frames;
}

// The left samples of a few frames either side of where a ramp run broke, for a failure's text.
std::string FramesAround(const std::vector<uint8_t>& bytes, const RampRun& run) {
    size_t first = 0;
    while (44 + first * 4 + 4 <= bytes.size() && Sample16At(bytes, 44 + first * 4) == 0)
        ++first;
    size_t at = first + size_t(std::max<int64_t>(run.FirstWrong, 0));
    std::string text;
    for (size_t f = at < 4 ? 0 : at - 4; f < at + 6 && 44 + f * 4 + 4 <= bytes.size(); ++f)
        text += std::to_string(Sample16At(bytes, 44 + f * 4)) + (f + 1 == at ? " | " : " ");
    return text;
}

constexpr int kDefaultLevel = 1000; // what the default input hears in the tests below

// The signals of the two inputs: the ramp for the test's own sink, a steady level for the
// default one.
void WriteTwoSignals() {
    WriteStereoRamp("ramp.wav", 30);
    WriteWave("level.wav", 2, 44100, 16,
              Samples16(std::vector<int>(2 * 44100 * 30, kDefaultLevel)));
}
} // namespace

// Two inputs, each with its own signal: the ramp into the test's own sink, a steady level into
// the default one. The input chosen in the list is the one recorded, the choice is there again
// after a restart, and "System default" records the default input again.
TEST_F(ServerWindow, TheChosenInputIsRecordedAndRemembered) {
    ASSERT_NE(LoadOtherSink(), "") << "the server did not load a second sink";
    WriteTwoSignals();
    Spawned ramp("paplay -d sonmara_other ramp.wav"), level("paplay level.wav");
    EXPECT_EQ(ChosenItem(*form), "System default");
    ASSERT_TRUE(PickInput(*form, "Monitor of Other"));
    auto takeOf = [&](const std::string& name) {
        ChooseRecordFile(name);
        form->MediaPlayer1->Press(btRecord);
        Pump(1500);
        form->MediaPlayer1->Press(btStop);
        EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
        return ReadFileBytes(name + ".wav");
    };
    for (const char* name : {"chosen", "after-restart"}) {
        auto bytes = takeOf(name);
        RampRun run = StereoRampIn(bytes, 0, (bytes.size() - 44) / 4);
        EXPECT_GT(run.Frames, 22050) << name << ": the chosen input's ramp was not recorded";
        EXPECT_EQ(run.FirstWrong, -1) << name << ": not the chosen input's frames alone";
        // A new window in the same settings finds the choice made in the one before.
        form = std::make_unique<TForm1>(nullptr);
        form->Show();
        EXPECT_EQ(ChosenItem(*form), "Monitor of Other") << "the choice was not remembered";
    }
    ASSERT_TRUE(PickInput(*form, "System default"));
    auto bytes = takeOf("default");
    EXPECT_GT(FramesAtLevel(bytes, kDefaultLevel), 22050) << "the default input was not recorded";
    EXPECT_EQ(FramesAtLevel(bytes, kDefaultLevel) + FramesAtLevel(bytes, 0),
              int64_t(bytes.size() - 44) / 4)
        << "the default take holds frames of another input";
}

namespace {
// The take's frames from the first that is not silence up to the trailing silence: the ramp
// alone, whole, with none of the default input's level. Returns the run.
RampRun ExpectTheRampAlone(const std::vector<uint8_t>& bytes) {
    size_t end = (bytes.size() - 44) / 4;
    while (end > 0 && Sample16At(bytes, 44 + end * 4 - 4) == 0 &&
           Sample16At(bytes, end * 4 + 42) == 0)
        --end;
    RampRun run = StereoRampIn(bytes, 0, end);
    EXPECT_GT(run.Frames, 22050) << "the frames before the end were not kept";
    EXPECT_EQ(run.FirstWrong, -1) << "frames of another input, or frames lost: "
                                  << FramesAtLevel(bytes, kDefaultLevel)
                                  << " frames of the other input's level; " << end
                                  << " frames up to the trailing silence; around the break: "
                                  << FramesAround(bytes, run);
    return run;
}
} // namespace

class ChosenInputTake : public ServerWindow {
  protected:
    // A take running from the test sink's monitor; false when the list lacks it.
    bool StartTakeOfTheChosenInput() {
        if (!PickInput(*form, "Monitor of Other")) return false;
        ChooseRecordFile("take");
        form->MediaPlayer1->Press(btRecord);
        Pump(1500);
        return true;
    }
};

// The chosen input unplugged mid-take (its module unloaded): the take ends as with a device
// gone, every frame it took from the chosen input kept and the header finished, and not one
// frame from the input the server falls back to.
TEST_F(ChosenInputTake, UnpluggedEndsTheTakeWithItsFramesWhole) {
    std::string module = LoadOtherSink();
    ASSERT_NE(module, "") << "the server did not load a second sink";
    WriteTwoSignals();
    Spawned ramp("paplay -d sonmara_other ramp.wav"), level("paplay level.wav");
    ASSERT_TRUE(StartTakeOfTheChosenInput()) << "the list lacks the second input";
    ASSERT_TRUE(form->Take.Capturing()) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return !form->Take.Running(); }, 30000))
        << "the take went on after its input was unplugged";
    EXPECT_EQ(BoxTexts().back(), "The sound device stopped / RECORD FILE");
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
    ExpectTheRampAlone(bytes);
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
}

// Another program (the desktop's mixer) cannot move the take of a chosen input to another
// input: the server refuses, and the take goes on from the chosen one.
TEST_F(ChosenInputTake, IsNotMovedToAnotherInput) {
    ASSERT_NE(LoadOtherSink(), "") << "the server did not load a second sink";
    WriteTwoSignals();
    Spawned ramp("paplay -d sonmara_other ramp.wav"), level("paplay level.wav");
    ASSERT_TRUE(StartTakeOfTheChosenInput()) << "the list lacks the second input";
    ASSERT_TRUE(form->Take.Capturing()) << (BoxTexts().empty() ? "" : BoxTexts().back());
    std::string move =
        "pactl move-source-output " + OwnSourceOutput() + " sonmara_sink.monitor 2>/dev/null";
    EXPECT_NE(std::system(move.c_str()), 0) << "the server moved the take";
    Pump(1000);
    EXPECT_TRUE(form->Take.Capturing()) << "the take ended at a move it was never given";
    form->MediaPlayer1->Press(btStop);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    ExpectTheRampAlone(ReadFileBytes("take.wav"));
}

// A chosen input's take through what the default's rides out: the process stopped for 3.5 s
// gets what the server kept meanwhile, in order, and the server killed after that ends the take
// with its box, its header finished and its frames whole.
TEST_F(ChosenInputTake, RidesOutAStopOfTheProcessAndEndsWithItsServer) {
    ASSERT_NE(LoadOtherSink(), "") << "the server did not load a second sink";
    WriteTwoSignals();
    Spawned ramp("paplay -d sonmara_other ramp.wav"), level("paplay level.wav");
    ASSERT_TRUE(StartTakeOfTheChosenInput()) << "the list lacks the second input";
    std::string self = std::to_string(getpid());
    Spawned staller("sleep 0.5; kill -STOP " + self + "; sleep 3.5; kill -CONT " + self);
    EXPECT_TRUE(PumpUntil([&] { return staller.Ended(); }, 60000)) << "the stop never ended";
    Pump(2000);
    ASSERT_TRUE(form->Take.Capturing())
        << "the take ended: " << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    server.Signal(SIGKILL);
    ASSERT_TRUE(PumpUntil([&] { return !form->Take.Running(); }, 20000))
        << "the take went on after its server was killed";
    EXPECT_EQ(BoxTexts().back(), "The sound device stopped / RECORD FILE");
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
    EXPECT_GT(ExpectTheRampAlone(bytes).Frames, 44100 * 6)
        << "the take holds less than the stop and the seconds around it";
}

// The chosen input unplugged before Record: a box says so, nothing is recorded, and the list
// shows the choice as not connected, to be chosen again or changed.
TEST_F(ServerWindow, AChosenInputGoneAtRecordRecordsNothing) {
    std::string module = LoadOtherSink();
    ASSERT_NE(module, "") << "the server did not load a second sink";
    ASSERT_TRUE(PickInput(*form, "Monitor of Other"));
    ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    ASSERT_FALSE(BoxTexts().empty()) << "Record said nothing";
    EXPECT_EQ(BoxTexts().back(), "The input Monitor of Other is not connected; connect it, or "
                                 "choose another input / INPUT");
    EXPECT_FALSE(FileExists("take.wav"));
    EXPECT_FALSE(form->Take.Running());
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
    EXPECT_EQ(ChosenItem(*form), "Monitor of Other (not connected)");
}

// While the window is open, an input plugged in appears in the list and one removed shows as
// not connected, with the list never opened.
TEST_F(ServerWindow, TheInputListFollowsInputsPluggedInAndRemoved) {
    EXPECT_TRUE(PumpUntil([&] { return InputItem(*form, "Monitor of Null Output") > 0; }, 30000))
        << "the server's own sources never came into the list";
    std::string module = LoadOtherSink();
    ASSERT_NE(module, "") << "the server did not load a second sink";
    ASSERT_TRUE(PumpUntil([&] { return InputItem(*form, "Monitor of Other") > 0; }, 30000))
        << "the input plugged in never came into the list";
    form->InputBox->Select(InputItem(*form, "Monitor of Other"));
    ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    EXPECT_TRUE(
        PumpUntil([&] { return ChosenItem(*form) == "Monitor of Other (not connected)"; }, 30000))
        << "the list still shows " << ChosenItem(*form);
}

// The list opened while the server hangs answers within one action's deadline, and says that no
// input was found; "System default" stays chosen.
TEST_F(ServerWindow, TheInputListOfAHungServerAnswersInTime) {
    server.Signal(SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    OpenInputList(*form);
    int64_t ms = clock.elapsed();
    server.Signal(SIGCONT);
    EXPECT_LT(ms, kSoundWindowBudget.count() + 2000) << "the list waited on a hung server";
    ASSERT_EQ(form->InputBox->Items.Count(), 2);
    EXPECT_EQ(form->InputBox->Items[1], "No inputs found");
    form->InputBox->Select(1);
    EXPECT_EQ(ChosenItem(*form), "System default");
    EXPECT_TRUE(form->Input.IsDefault());
}

// A server slow to answer Record (held up for most of a second, well within the press's budget)
// is no device that does not answer: the take starts and records.
TEST_F(ServerWindow, ARecordTheServerAnswersLateWithinTheBudgetRecords) {
    ChooseRecordFile("take");
    server.Signal(SIGSTOP);
    std::thread wake([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        server.Signal(SIGCONT);
    });
    form->MediaPlayer1->Press(btRecord);
    wake.join();
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    ASSERT_TRUE(form->Take.Capturing());
    EXPECT_TRUE(PumpUntil([&] { return form->Take.RecordedBytes() >= 44100 * 4 / 2; }, 30000))
        << "half a second of the take never came";
    form->MediaPlayer1->Press(btStop);
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize) + 44, int64_t(bytes.size()));
}
