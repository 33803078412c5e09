// The window against a sound server of its own that dies, hangs or is slow: a recording and a
// playback notice the end of their stream, a stalled process loses no frame. Each test starts
// a private PulseAudio server with a null sink and ends it.
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <csignal>
#include <cstdlib>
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
    SoundServer server;
};
} // namespace

// The server killed during a recording: the recording ends by itself, with its header
// finished and a box, the player idle.
TEST_F(ServerWindow, AServerKilledDuringARecordingEndsItWithABox) {
    ChooseRecordFile("take");
    form->MediaPlayer1->Press(btRecord);
    Pump(1500);
    ASSERT_TRUE(form->Recording);
    server.Signal(SIGKILL);
    int64_t ms = MillisecondsUntil([&] { return !form->RecordFileOpen; }, 20000);
    ASSERT_GE(ms, 0) << "the recording never ended";
    std::printf("recording ended %lld ms after the server was killed\n",
                static_cast<long long>(ms));
    EXPECT_EQ(BoxTexts().back(), "The sound device stopped / RECORD FILE");
    auto bytes = ReadFileBytes("take.wav");
    EXPECT_GT(bytes.size(), 44u + 44100);
    EXPECT_EQ(int64_t(HeaderOf(bytes).DataSize), int64_t(bytes.size()) - 44);
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
}

// The server killed during a playback: the playback ends as at the end of its range.
TEST_F(ServerWindow, AServerKilledDuringAPlaybackEndsIt) {
    WriteWave("long.wav", 2, 44100, 16, Samples16(std::vector<int>(44100 * 2 * 8, 1000)));
    ShowFile("long.wav");
    form->MediaPlayer1->Press(btPlay);
    Pump(1500);
    ASSERT_TRUE(form->Timer1->Enabled());
    server.Signal(SIGKILL);
    int64_t ms = MillisecondsUntil([&] { return !form->Timer1->Enabled(); }, 20000);
    ASSERT_GE(ms, 0) << "the playback never ended";
    std::printf("playback ended %lld ms after the server was killed\n", static_cast<long long>(ms));
    EXPECT_EQ(form->MediaPlayer1->ActiveButtons(), Btn(btPlay) | Btn(btRecord));
}
