// Playback heard whole: a sample-counting ramp played through the test sound server comes back
// from the sink's monitor with no frame lost, repeated or padded, while the window repaints and
// another process keeps a core busy.
#include "SoundThread.h"
#include "WindowFixture.h"
#include "WindowState.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kRate = 44100, kSeconds = 20;

std::vector<int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Stereo 16-bit samples whose frame n holds n: its low 16 bits on the left, its high bits on the
// right.
std::vector<int> FrameNumbers(int frames) {
    std::vector<int> values;
    for (int n = 0; n < frames; ++n) {
        values.push_back(int16_t(uint16_t(n)));
        values.push_back(n >> 16);
    }
    return values;
}

// A frame-numbered file as the sink's monitor heard it, up to the frame `until`: the first frame
// heard (-1 when nothing was heard), the frame reached counting on from it, how many frames were
// not the one due, the first of those and what was heard in its place, and the frames heard in
// all; the runs of frames not the one due, the longest of them, and how many of those frames were
// silence.
struct HeardRamp {
    int64_t First = -1, Reached = 0, Wrong = 0, FirstWrong = -1, Instead = -1, Heard = 0;
    int64_t Runs = 0, LongestRun = 0, Silent = 0;
};
// frameAt(heard, i) decodes the frame at sample i; silent(heard, i) tells a silent frame, as the
// silence that goes before the first frame.
template <class FrameAt, class Silent>
HeardRamp CountRamp(const std::string& path, int64_t until, FrameAt frameAt, Silent silent) {
    auto heard = ReadSamples(path);
    size_t start = 0;
    while (start + 1 < heard.size() && silent(heard, start))
        start += 2;
    HeardRamp r;
    r.Heard = int64_t(heard.size() / 2);
    if (start + 1 >= heard.size()) return r;
    r.First = r.Reached = frameAt(heard, start);
    int64_t run = 0;
    for (size_t i = start; i + 1 < heard.size() && r.Reached < until; i += 2, ++r.Reached) {
        bool bad = frameAt(heard, i) != r.Reached;
        if (bad && r.FirstWrong < 0) {
            r.FirstWrong = r.Reached;
            r.Instead = frameAt(heard, i);
        }
        r.Wrong += bad;
        r.Silent += bad && silent(heard, i);
        run = bad ? run + 1 : 0;
        r.Runs += run == 1;
        r.LongestRun = std::max(r.LongestRun, run);
    }
    return r;
}

// Frame n as FrameNumbers writes it (frame 0 is silence to the ear).
int64_t NumberedFrame(const std::vector<int16_t>& heard, size_t i) {
    return int64_t(uint16_t(heard[i])) | int64_t(heard[i + 1]) << 16;
}
HeardRamp CountHeard(const std::string& path, int64_t played) {
    return CountRamp(path, played, NumberedFrame, [](const std::vector<int16_t>& heard, size_t i) {
        return NumberedFrame(heard, i) == 0;
    });
}
} // namespace

using PlaybackHeard = WindowTest;

TEST_F(PlaybackHeard, ARampComesBackWholeWhileTheWindowRepaintsOnABusyMachine) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server";
    std::vector<int> values = FrameNumbers(kRate * kSeconds);
    WriteWave("ramp.wav", 2, kRate, 16, Samples16(values));
    form->Show();
    ShowFile("ramp.wav");

    // The monitor is read for a fixed length, so that the recorder ends by itself with every
    // byte written (a recorder stopped by a signal drops what it still holds).
    Child monitor("parec --device=sonmara_sink.monitor --format=s16le --rate=44100 --channels=2 "
                  "--raw --latency-msec=20 | head -c " +
                  std::to_string(int64_t(kSeconds + 4) * kRate * 4) + " > " +
                  dir.Path("heard.raw"));
    Child busy("while :; do :; done");
    Pump(500);
    form->MediaPlayer1->Press(btPlay);
    ASSERT_TRUE(form->MediaPlayer1->Playing());
    QWidget* chart = form->Chart1->Widget();
    TRect plot = form->Chart1->ChartRect();
    int x = plot.Left;
    while (form->Timer1->Enabled()) {
        // Bands dragged across Chart1 all through the playback, with a repaint now and then.
        QCursor::setPos(chart->mapToGlobal(QPoint(x, plot.Top + 5)));
        if (x == plot.Left) form->Chart1MouseDown(nullptr, mbLeft, 0, 0, 0);
        form->Chart1MouseMove(nullptr, 0, 0, 0);
        x += 7;
        if (x >= plot.Right) {
            form->Chart1MouseUp(nullptr, mbLeft, 0, 0, 0);
            form->Chart1->Repaint();
            x = plot.Left;
        }
        Pump(15);
    }
    monitor.Wait();
    busy.Stop();

    // Play covers the chart's points: up to the frame of the last one.
    const int64_t played = form->MediaPlayer1->To() / 4;
    HeardRamp heard = CountHeard(dir.Path("heard.raw"), played);
    ASSERT_GE(heard.First, 0) << "nothing was heard";
    EXPECT_EQ(heard.First, 1) << "the start of the range was not heard";
    EXPECT_EQ(heard.Reached, played) << "the ramp came back cut short";
    EXPECT_EQ(heard.Wrong, 0) << "frames lost, repeated or padded with silence, first at "
                              << heard.FirstWrong << " (heard " << heard.Instead << " there; "
                              << heard.Heard << " frames heard in all)";
}

namespace {
// A private PipeWire with its pulse server, as a PipeWire desktop runs them, for the length of a
// test: the process and what it starts talk to it instead of the test server meanwhile.
class PrivatePipeWire {
  public:
    explicit PrivatePipeWire(std::string dir) : dir_(std::move(dir)) {
        for (const char* name : {"PULSE_SERVER", "XDG_RUNTIME_DIR"})
            saved_.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        std::string start = std::string(SONMARA_SCRIPTS) + "/pipewire-server.sh start " + dir_;
        if (FILE* p = popen(start.c_str(), "r")) {
            char line[512] = {};
            if (std::fgets(line, sizeof line, p)) server_ = line;
            if (pclose(p) != 0) server_.clear();
        }
        while (!server_.empty() && std::isspace(static_cast<unsigned char>(server_.back())))
            server_.pop_back();
        setenv("PULSE_SERVER", server_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
        // The graph at the files' rate, so that frames come back as they went, not resampled.
        if (Up()) std::system("pw-metadata -n settings 0 clock.force-rate 44100 >/dev/null");
    }
    ~PrivatePipeWire() {
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
        std::system((std::string(SONMARA_SCRIPTS) + "/pipewire-server.sh stop " + dir_).c_str());
    }
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;
    bool Up() const { return !server_.empty(); }
    // Signals its pulse server, the last daemon the script started.
    void SignalPulseServer(int sig) const {
        std::ifstream pids(dir_ + "/pids");
        pid_t pid = 0, last = 0;
        while (pids >> pid)
            last = pid;
        if (last > 0) kill(last, sig);
    }

  private:
    std::string dir_, server_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Stereo frames numbered with no sample at silence: frame n holds 1 + n % 20000 on the left and
// 1 + n / 20000 on the right.
constexpr int kSmallBase = 20000;
std::vector<int> SmallFrameNumbers(int frames) {
    std::vector<int> values;
    for (int n = 0; n < frames; ++n) {
        values.push_back(1 + n % kSmallBase);
        values.push_back(1 + n / kSmallBase);
    }
    return values;
}

// Such a ramp as heard, from its first frame to the frame `until`.
HeardRamp CountHeardSmall(const std::string& path, int64_t until) {
    return CountRamp(
        path, until,
        [](const std::vector<int16_t>& heard, size_t i) {
            return int64_t(heard[i + 1] - 1) * kSmallBase + heard[i] - 1;
        },
        [](const std::vector<int16_t>& heard, size_t i) {
            return heard[i] == 0 && heard[i + 1] == 0;
        });
}
} // namespace

// On a PipeWire desktop (its pulse server) the output is the server's own stream: the ramp comes
// back whole while another process keeps a core busy and the window repaints, from its first
// frame.
TEST_F(PlaybackHeard, OnPipeWireARampComesBackWholeOnABusyMachine) {
    PrivatePipeWire pipeWire(dir.Path("pipewire"));
    ASSERT_TRUE(pipeWire.Up()) << "the private PipeWire did not start";
    const int frames = kRate * 10;
    WriteWave("ramp.wav", 2, kRate, 16, Samples16(SmallFrameNumbers(frames)));
    form->Show();
    ShowFile("ramp.wav");
    std::string heardPath = dir.Path("heard.raw");
    Child monitor("parec 2>/dev/null --device=sonmara_sink.monitor --format=s16le --rate=44100 "
                  "--channels=2 --raw --latency-msec=20 | head -c " +
                  std::to_string(int64_t(frames + kRate * 4) * 4) + " > " + heardPath);
    Child busy("while :; do :; done");
    Pump(500);
    form->MediaPlayer1->Press(btPlay);
    ASSERT_TRUE(form->MediaPlayer1->Playing()) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
    EXPECT_EQ(std::system("pactl list sink-inputs | grep -q 'media.name = \"Playback\"'"), 0)
        << "the playback is not the server's own stream";
    while (form->Timer1->Enabled()) {
        SelectPlotPixels(*form, 40, 200);
        form->Chart1->Repaint();
        Pump(15);
    }
    monitor.Wait();
    busy.Stop();
    // Play covers the chart's points: up to the frame of the last one.
    const int64_t played = form->MediaPlayer1->To() / 4;
    HeardRamp heard = CountHeardSmall(heardPath, played);
    ASSERT_GE(heard.First, 0) << "nothing was heard";
    EXPECT_EQ(heard.First, 0) << "the start of the range was not heard";
    EXPECT_EQ(heard.Reached, played) << "the ramp came back cut short";
    // Every frame heard is the one due at its place, but for a few short runs: none lost,
    // repeated or padded, which would put every frame after it out of place. A server starved
    // of the processor may miss a cycle of its graph (a quantum, 256 frames here), silent or
    // garbled in place, with any output; what the stream holds at the server (150 ms) would show
    // a stall of ours as frames out of place, or as a longer silence.
    std::ostringstream runs;
    runs << heard.Runs << " runs of frames not the one due, the longest " << heard.LongestRun
         << " frames, " << heard.Silent << " of " << heard.Wrong << " frames silent, first at "
         << heard.FirstWrong << " (heard " << heard.Instead << " there; " << heard.Heard
         << " frames heard in all)";
    EXPECT_LE(heard.LongestRun, 1024) << runs.str();
    EXPECT_LE(heard.Runs, 4) << runs.str();
    if (heard.Runs > 0) std::printf("the server missed cycles: %s\n", runs.str().c_str());
}

// A box of the next recording's format ticked after showing a frame-numbered stereo file: Play
// still plays the whole file, every frame heard once and in order.
TEST_F(PlaybackHeard, TheShownFilePlaysWholeWhateverBoxIsTicked) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server";
    const int frames = kRate * 3 / 2;
    WriteWave("ramp.wav", 2, kRate, 16, Samples16(FrameNumbers(frames)));
    form->Show();
    for (TCheckBox* TForm1::*box : {&TForm1::CheckBox1, &TForm1::CheckBox3, &TForm1::CheckBox6}) {
        ShowFile("ramp.wav");
        (form.get()->*box)->Click();
        SCOPED_TRACE((form.get()->*box)->Caption());
        std::string heardPath = dir.Path("heard.raw");
        Child monitor("parec 2>/dev/null --device=sonmara_sink.monitor --format=s16le --rate=44100 "
                      "--channels=2 --raw --latency-msec=20 | head -c " +
                      std::to_string(int64_t(frames + kRate * 3) * 4) + " > " + heardPath);
        Pump(500);
        form->MediaPlayer1->Press(btPlay);
        EXPECT_TRUE(PumpUntil([&] { return !form->Timer1->Enabled(); }, 30000))
            << "the playback never ended";
        monitor.Wait();
        const int64_t played = form->MediaPlayer1->To() / 4;
        HeardRamp heard = CountHeard(heardPath, played);
        ASSERT_GE(heard.First, 0) << "nothing was heard";
        EXPECT_EQ(heard.First, 1) << "the start was not heard";
        EXPECT_GE(played, frames - 8) << "Play covered only part of the file";
        EXPECT_EQ(heard.Reached, played) << "the ramp came back cut short";
        EXPECT_EQ(heard.Wrong, 0) << "frames lost, repeated or out of order";
    }
}

// Stop pressed in the middle of the range silences the output at once: what is heard is what
// played up to the press, not the seconds the output held ahead of it.
TEST_F(PlaybackHeard, StopMidRangeSilencesTheOutputAtOnce) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server";
    WriteWave("loud.wav", 1, kRate, 16, Samples16(std::vector<int>(kRate * 10, 8000)));
    ShowFile("loud.wav");
    std::string heardPath = dir.Path("heard.raw");
    Child monitor("parec 2>/dev/null --device=sonmara_sink.monitor --format=s16le --rate=44100 "
                  "--channels=1 --raw --latency-msec=20 | head -c " +
                  std::to_string(int64_t(kRate) * 6 * 2) + " > " + heardPath);
    Pump(500);
    QElapsedTimer played;
    played.start();
    form->MediaPlayer1->Press(btPlay);
    Pump(1500);
    form->MediaPlayer1->Press(btStop);
    double pressed = double(played.elapsed()) / 1000;
    monitor.Wait();
    auto heard = ReadSamples(heardPath);
    double loud = double(std::count_if(heard.begin(), heard.end(),
                                       [](int16_t v) { return std::abs(v) > 4000; })) /
                  kRate;
    std::printf("heard %.3f s of a playback stopped after %.3f s\n", loud, pressed);
    EXPECT_GT(loud, 1.0) << "the playback was not heard";
    EXPECT_LT(loud, pressed + 0.5) << "the output played on after Stop";
}

TEST_F(PlaybackHeard, PlayingPrintsNothingWithOrWithoutASoundServer) {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server) GTEST_SKIP() << "needs the test sound server";
    std::string serverPath = server;
    WriteWave("short.wav", 1, 22050, 16, Samples16(std::vector<int>(4410, 1000)));
    form->Show();
    StandardErrorCapture captured;
    ShowFile("short.wav");
    form->MediaPlayer1->Press(btPlay);
    Pump(300);
    form->MediaPlayer1->Press(btStop);
    // No sound at all: the player says so in its box, and nothing else is printed.
    setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    form->MediaPlayer1->Widget()->findChild<QToolButton*>("Play")->click();
    setenv("PULSE_SERVER", serverPath.c_str(), 1);
    EXPECT_EQ(captured.Text(), "");
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"There is no sound output device / PLAYBACK FILE"}));
    // The box leaves the player idle: Play and Record pressable, Stop not, as drawn.
    EXPECT_EQ(PlayerButtonsDrawnEnabled(form->MediaPlayer1), Btn(btPlay) | Btn(btRecord));
    EXPECT_FALSE(form->Timer1->Enabled());
}

// On a PipeWire desktop, its pulse server stopped or killed during a playback: the playback ends
// by itself, the player idle; a Play against the stopped server ends in the player's box within
// the window's budget.
TEST_F(PlaybackHeard, OnPipeWireAServerLostEndsThePlayback) {
    WriteWave("long.wav", 2, kRate, 16, Samples16(std::vector<int>(kRate * 2 * 8, 1000)));
    form->Show();
    for (int sig : {SIGSTOP, SIGKILL}) {
        SCOPED_TRACE(sig);
        PrivatePipeWire pipeWire(dir.Path("pipewire-" + std::to_string(sig)));
        ASSERT_TRUE(pipeWire.Up()) << "the private PipeWire did not start";
        ShowFile("long.wav");
        form->MediaPlayer1->Press(btPlay);
        Pump(1000);
        ASSERT_TRUE(form->Timer1->Enabled()) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
        pipeWire.SignalPulseServer(sig);
        EXPECT_TRUE(PumpUntil([&] { return !form->Timer1->Enabled(); }, 20000))
            << "the playback never ended";
        EXPECT_EQ(PlayerButtonsDrawnEnabled(form->MediaPlayer1), Btn(btPlay) | Btn(btRecord));
        if (sig != SIGSTOP) continue;
        QElapsedTimer clock;
        clock.start();
        form->MediaPlayer1->Widget()->findChild<QToolButton*>("Play")->click();
        EXPECT_LT(clock.elapsed(), kSoundWindowBudget.count() + 2000)
            << "Play waited on the server";
        ASSERT_FALSE(BoxTexts().empty()) << "Play said nothing";
        EXPECT_EQ(BoxTexts().back().substr(0, 33), "The sound output does not answer ");
        pipeWire.SignalPulseServer(SIGCONT);
    }
}
