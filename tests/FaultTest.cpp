// Faults: a full disk, an unwritable folder, a file whose recording never finished, a missing
// input device. Nothing the user had is lost and each case says what happened.
#include "AudioIn.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Limits the size of files this process may write, for the life of the object.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
    rlimit old{};
};

std::vector<uint8_t> Tone(int frames) {
    return Sawtooth16(frames, 100, 50);
}
} // namespace

using Faults = SimulatedOutputWindowTest;

TEST_F(Faults, AFullDiskWhileSavingKeepsTheLastGoodWorkingCopy) {
    WriteWave("small.wav", 1, 22050, 16, Tone(1000));
    ShowFile("small.wav");
    form->Button5Click(form->Button5);
    auto good = ReadFileBytes("temp.wav");
    ASSERT_FALSE(good.empty());
    auto big = WaveBytes(1, 22050, 16, Tone(200000));
    WriteFileBytes("big.wav", big);
    ShowFile("big.wav");
    {
        FileSizeLimit limit(100000);
        form->Button5Click(form->Button5);
    }
    EXPECT_EQ(form->Label5->Caption(), "Can't save File");
    EXPECT_EQ(ReadFileBytes("temp.wav"), good);
    EXPECT_EQ(ReadFileBytes("big.wav"), big);
    EXPECT_FALSE(FileExists("temp.wav.partial"));
    EXPECT_EQ(form->PlaybackFileName, "big.wav");
    EXPECT_GT(form->Series1->Count(), 10000); // still showing the chosen file
    EXPECT_EQ(form->Shown.SampleBuffer(), nullptr);
}

TEST_F(Faults, AnUnwritableFolderSaysCantSaveAndChangesNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file modes; run by the unprivileged test";
    WriteWave("a.wav", 1, 22050, 16, Tone(1000));
    ShowFile("a.wav");
    auto original = ReadFileBytes("a.wav");
    chmod(".", 0555);
    form->Button5Click(form->Button5);
    chmod(".", 0755);
    EXPECT_EQ(form->Label5->Caption(), "Can't save File");
    EXPECT_FALSE(FileExists("temp.wav"));
    EXPECT_EQ(form->PlaybackFileName, "a.wav");
    EXPECT_FALSE(form->Button10->Enabled());
    EXPECT_EQ(ReadFileBytes("a.wav"), original);
}

TEST_F(Faults, ARecordingNeverFinishedStillShowsAndEdits) {
    // What a killed recording leaves: sizes 0 in the header, the delivered buffers behind it.
    auto bytes = WaveBytes(2, 44100, 16, Tone(4096));
    std::memset(bytes.data() + 4, 0, 4);
    std::memset(bytes.data() + 40, 0, 4);
    WriteFileBytes("killed.wav", bytes);
    ShowFile("killed.wav");
    EXPECT_TRUE(boxes.Calls.empty());
    EXPECT_EQ(form->Series1->Count(), 2048);
    form->Button9Click(form->Button9);
    auto copy = ReadFileBytes("temp.wav");
    WaveFileHeader h = HeaderOf(copy);
    EXPECT_EQ(h.DataSize, copy.size() - 44);
}

TEST_F(Faults, NoInputDeviceReportsTheOpenErrorAndTheNextAttemptWorks) {
    SimulatedWaveIn none;
    none.Devices = 0;
    UseSimulatedWaveIn(&none);
    form->Show();
    chooser.Names = {std::string("take")};
    form->Button1Click(form->Button1);
    auto press = [&](const char* name) {
        auto* b = form->MediaPlayer1->Widget()->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr);
        b->click();
    };
    press("Record");
    ASSERT_EQ(boxes.Calls.size(), 1u);
    EXPECT_EQ(boxes.Calls[0].Text,
              "waveInOpenQuery: There is no sound input device on this system.");
    EXPECT_EQ(boxes.Calls[0].Caption, "RECORD FILE");
    EXPECT_FALSE(form->Take.Capturing());
    // No Stop is needed: the player is idle, Record works again at once.
    EXPECT_EQ(PlayerButtonsDrawnEnabled(form->MediaPlayer1), Btn(btPlay) | Btn(btRecord));
    SimulatedWaveIn one;
    UseSimulatedWaveIn(&one);
    press("Record");
    DeliverPosted();
    EXPECT_TRUE(form->Take.Capturing());
    StepSimulatedWaveIn(kStereoBuffer);
    DeliverPosted();
    press("Stop");
    UseSimulatedWaveIn(nullptr);
    EXPECT_EQ(ReadFileBytes("take.wav").size(), 44u + 4096);
    EXPECT_EQ(BoxTexts().size(), 1u) << BoxTexts().back();
}
