// A sound output that plays by a clock the test steps: the position is the range's start plus
// the frames of the milliseconds stepped since the playback started.
#include "MPlayer.h"
#include "PlaybackOutput.h"
#include "TestDoubles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace {
std::atomic<int64_t> clockMs{0};

class SteppedOutput final : public PlaybackOutput {
  public:
    void Start(const PlaybackRange& range) override {
        startMs_ = clockMs;
        start_ = range.Start;
        end_ = range.End;
        rate_ = range.Format.SampleRate;
        frameBytes_ = range.FrameBytes();
        if (int error = TakeFault(FaultCall::PlaybackOpen); error > 0)
            throw EMCIDeviceError(std::string("The sound output cannot play this file: ") +
                                  std::strerror(error));
    }
    int64_t Position() const override {
        int64_t bytes = (clockMs - startMs_) * rate_ / 1000 * frameBytes_;
        return std::min(end_, start_ + bytes);
    }
    bool HeardToTheEnd() const override { return Position() >= end_; }
    void Stop(bool) override {}
    bool Release(std::optional<std::chrono::milliseconds>) override { return true; }

  private:
    int64_t startMs_ = 0, start_ = 0, end_ = 0;
    int rate_ = 44100, frameBytes_ = 1;
};
} // namespace

void UseSimulatedWaveOut(TMediaPlayer& player) {
    clockMs = 0;
    player.SetOutput(std::make_unique<SteppedOutput>());
}

void AdvanceSimulatedWaveOut(int64_t milliseconds) {
    clockMs += milliseconds;
}
