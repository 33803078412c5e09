// The capture component with the simulated device, its value objects, and the real path over a
// PulseAudio null sink.
#include "AudioIn.h"
#include "Forms.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct Deliveries : TComponent {
    Deliveries() : TComponent(nullptr) {}
    std::vector<std::string> log;
    std::vector<std::vector<uint8_t>> buffers;
    TRecorder* recorder = nullptr;
    void Sample(TObject*) {
        buffers.emplace_back(recorder->Buffer8, recorder->Buffer8 + recorder->BytesRecorded);
    }
    void Listen(TObject*, TRecorderNotify n) {
        log.push_back(std::string(1, 'a').append(std::to_string(int(n))));
    }
    void Listen2(TObject*, TRecorderNotify n) {
        log.push_back(std::string(1, 'b').append(std::to_string(int(n))));
    }
};

class Simulated : public ::testing::Test {
  protected:
    void SetUp() override { UseSimulatedWaveIn(&config); }
    void TearDown() override {
        delete recorder;
        UseSimulatedWaveIn(nullptr);
    }
    TRecorder* Make(int channels, int bits, int frames) {
        recorder = new TRecorder(nullptr);
        recorder->AutoStart = false;
        recorder->Quality()->SetChannels(channels);
        recorder->Quality()->SetBitsPerSample(bits);
        recorder->Quality()->SetFrequency(44100);
        recorder->SetBufSize(frames);
        sink.recorder = recorder;
        recorder->OnSample = Bind(&sink, &Deliveries::Sample);
        return recorder;
    }
    SimulatedWaveIn config;
    TRecorder* recorder = nullptr;
    Deliveries sink;
};
} // namespace

TEST_F(Simulated, BuffersArriveInRingOrderWithTheOthersQueued) {
    Make(2, 16, 64);
    ASSERT_EQ(recorder->Start(), MMSYSERR_NOERROR);
    for (int b = 0; b < 20; ++b) {
        StepSimulatedWaveIn(64);
        QElapsedTimer wait;
        wait.start();
        while (sink.buffers.size() < size_t(b + 1) && wait.elapsed() < 3000)
            Pump(2);
        ASSERT_EQ(sink.buffers.size(), size_t(b + 1));
        int delivered = b % TRecorder::BufferCount;
        EXPECT_EQ(recorder->CurrentBuffer(), (delivered + 1) % TRecorder::BufferCount);
        for (int i = 0; i < TRecorder::BufferCount; ++i)
            EXPECT_EQ(bool(recorder->Header(i).dwFlags & WHDR_INQUEUE), i != delivered) << b << i;
    }
    // The samples are the device's frames in order: 16-bit n*2+c.
    auto first = sink.buffers[0];
    EXPECT_EQ(Sample16At(first, 4), 2);
    auto last = sink.buffers[19];
    EXPECT_EQ(Sample16At(last, 0), 19 * 64 * 2);
    EXPECT_EQ(recorder->FramesRecorded, 64u);
}

TEST_F(Simulated, StopHandsBackThePartlyFilledBuffer) {
    Make(1, 16, 256);
    recorder->Start();
    StepSimulatedWaveIn(100);
    recorder->Stop();
    DeliverPosted();
    ASSERT_EQ(sink.buffers.size(), 1u);
    EXPECT_EQ(recorder->BytesRecorded, 200u);
    EXPECT_EQ(recorder->FramesRecorded, 100u);
}

TEST_F(Simulated, BufSizeClosesAndSamplePosOpens) {
    Make(1, 8, 256);
    EXPECT_EQ(recorder->SamplePos(), 0u); // opens the closed device
    EXPECT_NE(recorder->GetHandle(), nullptr);
    recorder->SetBufSize(256);
    EXPECT_FALSE(recorder->Opening());
    recorder->Start();
    StepSimulatedWaveIn(300);
    EXPECT_EQ(recorder->SamplePos(), 300u);
}

TEST_F(Simulated, ListenersRunInSlotOrderSeventhIgnoredDestroyedRemoved) {
    Make(1, 8, 32);
    auto* other = new Deliveries;
    recorder->AddListener(Bind(&sink, &Deliveries::Listen));
    recorder->AddListener(Bind(other, &Deliveries::Listen2));
    for (int i = 0; i < 5; ++i)
        recorder->AddListener(Bind(&sink, &Deliveries::Listen2));
    recorder->Start();
    DeliverPosted();
    sink.log.clear();
    StepSimulatedWaveIn(32);
    DeliverPosted();
    // Slots 0..3 hold four of the five extra listeners (the fifth was dropped), slot 4 the
    // other component, slot 5 the first listener.
    EXPECT_EQ(sink.log, (std::vector<std::string>{"b0", "b0", "b0", "b0", "a0"}));
    EXPECT_EQ(other->log, (std::vector<std::string>{"b2", "b0"})); // open, then data
    delete other;
    StepSimulatedWaveIn(32);
    DeliverPosted();
    EXPECT_EQ(sink.log.size(), 10u); // the destroyed component's slot is empty
}

TEST_F(Simulated, QueryFailureNeverReachesTheOpenAndFailsOnce) {
    config.RefuseFormat = true;
    Make(2, 16, 64);
    try {
        recorder->Start();
        FAIL() << "no error raised";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message, "waveInOpenQuery: The sound device does not support this format.");
    }
    EXPECT_TRUE(recorder->Opening());
    EXPECT_NE(recorder->Start(), MMSYSERR_NOERROR); // Failed: reported once, then a null handle
    EXPECT_FALSE(recorder->FormatSupported(44100, 2, 16));
}

TEST_F(Simulated, OpenFailureAndTheAutoStartBox) {
    config.RefuseOpen = true;
    BoxLog boxes;
    recorder = new TRecorder(nullptr);
    DeliverPosted();
    ASSERT_EQ(boxes.Calls.size(), 1u);
    EXPECT_EQ(boxes.Calls[0].Caption, "AudioIn auto-start");
    EXPECT_EQ(boxes.Calls[0].Text.rfind("EInOutError waveInOpen: ", 0), 0u);
    EXPECT_EQ(boxes.Calls[0].Flags, MB_OK);
}

TEST_F(Simulated, AutoStartRunsStartAgainHarmlessly) {
    recorder = new TRecorder(nullptr);
    sink.recorder = recorder;
    recorder->OnSample = Bind(&sink, &Deliveries::Sample);
    recorder->Start();
    DeliverPosted();
    StepSimulatedWaveIn(256);
    DeliverPosted();
    EXPECT_EQ(sink.buffers.size(), 1u);
    EXPECT_EQ(recorder->CurrentBuffer(), 1);
}

TEST(ValueObjects, ChangesNotifyOnceAndAssignCopiesOnlyItsOwnKind) {
    struct Count : TObject {
        int n = 0;
        void Hit(TObject*) { ++n; }
    } count;
    TAudioLineParameters q, other;
    EXPECT_EQ(q.Channels(), 1);
    EXPECT_EQ(q.Frequency(), 11025);
    EXPECT_EQ(q.BitsPerSample(), 8);
    q.OnChange = Bind(&count, &Count::Hit);
    q.SetChannels(1);
    EXPECT_EQ(count.n, 0);
    other.SetBitsPerSample(16);
    q.Assign(&other);
    EXPECT_EQ(count.n, 1);
    q.Assign(&other);
    EXPECT_EQ(count.n, 1);
    TWaveInDeviceID id;
    EXPECT_EQ(id.id(), -1);
    q.Assign(&id);
    EXPECT_EQ(count.n, 1);
    id.OnChange = Bind(&count, &Count::Hit);
    id.Setid(7);
    id.Setid(7);
    EXPECT_EQ(count.n, 2);
}

TEST(ErrorTexts, FixedTextsWhenTheTextCallFails) {
    EXPECT_EQ(ErrorText(12345), "MMERR_???");
    EXPECT_EQ(ErrorText(WAVERR_BADFORMAT), "The sound device does not support this format.");
}

// The real path: PortAudio on the test's PulseAudio null sink, a tone played into the sink.
class RealDevice : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(RealDevice, RecordsThePlayedToneAtRealTimePace) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "the test script starts the audio server";
    auto [rate, channels, bits] = GetParam();
    std::string tone = "/tmp/sonmara-tone-" + std::to_string(getpid()) + ".wav";
    std::string cmd = "sox -n -r 44100 -c 1 -b 16 " + tone + " synth 4 sine 1000 vol 0.5";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::thread player([&] { std::system(("paplay " + tone).c_str()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TRecorder recorder(nullptr);
    Deliveries sink;
    sink.recorder = &recorder;
    recorder.AutoStart = false;
    recorder.Quality()->SetChannels(channels);
    recorder.Quality()->SetBitsPerSample(bits);
    recorder.Quality()->SetFrequency(rate);
    recorder.SetBufSize(1024);
    recorder.OnSample = Bind(&sink, &Deliveries::Sample);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(recorder.Start(), MMSYSERR_NOERROR);
    // Real-time pace: a second of buffers comes (a busy machine may take longer to hand them
    // over, never less: no capture runs ahead of the clock).
    auto captured = [&] { return double(sink.buffers.size()) * 1024.0 / rate; };
    bool second = PumpUntil([&] { return captured() >= 1.0; }, 15000);
    double seconds = double(clock.elapsed()) / 1000.0;
    recorder.Stop();
    recorder.Close();
    player.join();
    std::remove(tone.c_str());
    ASSERT_TRUE(second) << "a second of buffers never came within 15 s: " << sink.buffers.size();
    EXPECT_LE(captured(), seconds + 0.35) << sink.buffers.size() << " buffers in " << seconds;
    // The tone: zero crossings of the left channel, over the buffers where it is heard (the
    // player may start late on a loaded machine).
    int crossings = 0, frames = 0;
    size_t frameBytes = size_t(channels * bits / 8);
    auto sample = [&](const std::vector<uint8_t>& buf, size_t i) { return SampleAt(buf, i, bits); };
    for (const auto& buf : sink.buffers) {
        int peak = 0;
        for (size_t i = 0; i + frameBytes <= buf.size(); i += frameBytes)
            peak = std::max(peak, std::abs(sample(buf, i)));
        if (peak < (bits == 8 ? 32 : 8000)) continue;
        int prev = sample(buf, 0);
        for (size_t i = frameBytes; i + frameBytes <= buf.size(); i += frameBytes, ++frames) {
            int v = sample(buf, i);
            if ((v >= 0) != (prev >= 0)) ++crossings;
            prev = v;
        }
    }
    ASSERT_GT(frames, rate / 4) << "the tone was heard for less than a quarter second";
    double hz = crossings / 2.0 / (double(frames) / rate);
    EXPECT_NEAR(hz, 1000, 60);
}

INSTANTIATE_TEST_SUITE_P(Formats, RealDevice,
                         ::testing::Combine(::testing::Values(11025, 22050, 44100),
                                            ::testing::Values(1, 2), ::testing::Values(8, 16)));

// Counts the stop notices of a recorder and keeps the last reason.
struct StopCount : TComponent {
    StopCount() : TComponent(nullptr) {}
    int count = 0;
    intptr_t reason = 0;
    TRecorder* recorder = nullptr;
    void Stopped(TObject*) { ++count, reason = recorder->StopReason; }
};

// A completion for a buffer still being filled, or one that arrives after Close, carries nothing
// and is dropped, as is a stop notice of a device already closed; Close hands every buffer back
// unprepared.
TEST_F(Simulated, CompletionsNotDoneOrAfterCloseAreDropped) {
    Make(1, 16, 256);
    StopCount stops;
    stops.recorder = recorder;
    recorder->OnStopped = Bind(&stops, &StopCount::Stopped);
    recorder->Start();
    StepSimulatedWaveIn(100); // the first buffer is not full
    HWAVEIN device = recorder->GetHandle();
    TMessage early{MM_WIM_DATA, reinterpret_cast<uintptr_t>(device), 0, 0};
    recorder->WndProc(early);
    EXPECT_TRUE(sink.buffers.empty());
    StepSimulatedWaveIn(156);
    DeliverPosted();
    ASSERT_EQ(sink.buffers.size(), 1u);
    recorder->Stop();
    recorder->Close();
    for (int i = 0; i < TRecorder::BufferCount; ++i)
        EXPECT_EQ(recorder->Header(i).dwFlags & (WHDR_PREPARED | WHDR_INQUEUE), 0u) << i;
    TMessage late{MM_WIM_DATA, reinterpret_cast<uintptr_t>(device), 0, 0};
    recorder->WndProc(late);
    TMessage lateStop{MM_WIM_STOPPED, reinterpret_cast<uintptr_t>(device), WIM_DEVICE_STOPPED, 0};
    recorder->WndProc(lateStop);
    DeliverPosted();
    EXPECT_EQ(sink.buffers.size(), 1u);
    EXPECT_EQ(stops.count, 0);
}

// Frames that find no buffer queued wait in the device's backlog and fill the buffers as they
// come back, in order: a window held up longer than its queued buffers last loses nothing.
// Past the backlog the capture ends once, with WIM_INPUT_LOST, after its whole buffers; what the
// backlog held before the overflow still fills the buffers that come back.
TEST_F(Simulated, FramesWithNoBufferQueuedWaitAndArriveInOrder) {
    struct Case {
        int64_t frames;
        int stops;
    };
    const int64_t queuedFrames = 256 * (TRecorder::BufferCount - 1);
    const int64_t backlogFrames = 44100 * int64_t(kCaptureBacklogSeconds);
    for (Case c : {Case{queuedFrames + 5000, 0}, Case{queuedFrames + backlogFrames, 0},
                   Case{queuedFrames + backlogFrames + 1, 1}}) {
        sink.buffers.clear();
        Make(1, 16, 256);
        StopCount stops;
        stops.recorder = recorder;
        recorder->OnStopped = Bind(&stops, &StopCount::Stopped);
        ASSERT_EQ(recorder->Start(), MMSYSERR_NOERROR);
        StepSimulatedWaveIn(c.frames); // the window handles nothing meanwhile
        for (int i = 0; i < 100000 && int64_t(sink.buffers.size()) * 256 < c.frames; ++i) {
            DeliverPosted();
            StepSimulatedWaveIn(0);
        }
        DeliverPosted();
        EXPECT_EQ(stops.count, c.stops) << c.frames;
        int64_t kept = c.stops ? queuedFrames + backlogFrames : c.frames;
        int64_t expected = kept - kept % 256;
        ASSERT_EQ(int64_t(sink.buffers.size()) * 256, expected) << c.frames;
        for (size_t b = 0; b < sink.buffers.size(); ++b) {
            for (size_t i = 0; i < 256; i += 51) {
                ASSERT_EQ(Sample16At(sink.buffers[b], i * 2), int16_t((b * 256 + i) * 2))
                    << c.frames << " buffer " << b;
            }
        }
        if (c.stops) {
            EXPECT_EQ(stops.reason, WIM_INPUT_LOST);
        }
        StepSimulatedWaveIn(256 * 3); // nothing more after the end, and no second notice
        DeliverPosted();
        EXPECT_EQ(stops.count, c.stops);
        EXPECT_EQ(int64_t(sink.buffers.size()) * 256, expected + (c.stops ? 0 : 256 * 3));
        delete recorder;
        recorder = nullptr;
    }
}

// The backlog used over and over, more than it holds in all (its ring wraps): every frame still
// arrives, in order, and the capture never ends.
TEST_F(Simulated, ABacklogUsedManyTimesOverKeepsEveryFrameInOrder) {
    Make(1, 16, 256);
    StopCount stops;
    stops.recorder = recorder;
    recorder->OnStopped = Bind(&stops, &StopCount::Stopped);
    ASSERT_EQ(recorder->Start(), MMSYSERR_NOERROR);
    const int64_t round = 256 * (TRecorder::BufferCount - 1) + 44100 * 3;
    int64_t stepped = 0;
    for (int i = 0; i < 4; ++i) {
        StepSimulatedWaveIn(round); // the window is held up for three seconds and more
        stepped += round;
        for (int n = 0; n < 2000 && int64_t(sink.buffers.size()) * 256 < stepped - 255; ++n) {
            DeliverPosted();
            StepSimulatedWaveIn(0);
        }
    }
    EXPECT_EQ(stops.count, 0);
    ASSERT_EQ(int64_t(sink.buffers.size()), stepped / 256);
    for (size_t b = 0; b < sink.buffers.size(); ++b)
        for (size_t i = 0; i < 256; i += 37)
            ASSERT_EQ(Sample16At(sink.buffers[b], i * 2), int16_t((b * 256 + i) * 2)) << b;
}
