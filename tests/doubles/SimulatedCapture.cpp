// The tests' capture devices: deterministic frames, stepped by the test on its own thread or
// paced in real time by a thread of the device; either way the device's helper thread posts
// their completions, as it does a real device's.
#include "TestDoubles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {
class SimulatedCapture;
// Guards the set of open devices, and a test's step against a device's halt or close.
std::mutex stepLock;
std::set<SimulatedCapture*> openDevices;

// One open device. It keeps a copy of the configuration it was opened with, so the pacer never
// reads the test's object.
class SimulatedCapture final : public CaptureBackEnd {
  public:
    explicit SimulatedCapture(const SimulatedWaveIn& config) : config_(config) {}
    ~SimulatedCapture() override {
        Halt();
        Close();
    }
    MMRESULT Open(CaptureSink& sink, unsigned) override {
        if (config_.RefuseOpen) return MMSYSERR_ALLOCATED;
        if (TakeFault(FaultCall::CaptureOpen) > 0) return MMSYSERR_ERROR;
        sink_ = &sink;
        std::lock_guard guard(stepLock);
        openDevices.insert(this);
        return MMSYSERR_NOERROR;
    }
    MMRESULT Start() override {
        if (TakeFault(FaultCall::CaptureStart) > 0) return MMSYSERR_ERROR;
        {
            std::lock_guard guard(stepLock);
            capturing_ = true;
        }
        if (config_.Paced) {
            pacerStop_ = false;
            pacer_ = std::thread([this] { PacerLoop(); });
        }
        return MMSYSERR_NOERROR;
    }
    // A step under way finishes first; later ones pass this device by.
    void Halt() override {
        if (pacer_.joinable()) {
            pacerStop_ = true;
            pacer_.join();
        }
        std::lock_guard guard(stepLock);
        capturing_ = false;
    }
    void Close() override {
        std::lock_guard guard(stepLock);
        openDevices.erase(this);
    }
    bool Watched() const override { return config_.Watched; }
    bool RunsInTheServer(int64_t) const override {
        return config_.RunsInTheServer && config_.RunsInTheServer();
    }

    // Called by the pacer, or by StepSimulatedWaveIn under stepLock.
    void Generate(int64_t frames) {
        const WAVEFORMATEX& f = sink_->Format();
        int sampleBytes = f.wBitsPerSample / 8, frameBytes = f.nChannels * sampleBytes;
        std::vector<uint8_t> block(size_t(frames * frameBytes));
        for (int64_t i = 0; i < frames; ++i, ++frame_)
            for (int c = 0; c < f.nChannels; ++c) {
                int v = config_.Signal ? config_.Signal(frame_, c) : int(frame_ * 2 + c);
                uint8_t* at = block.data() + i * frameBytes + int64_t(c) * sampleBytes;
                at[0] = uint8_t(v);
                if (sampleBytes == 2) at[1] = uint8_t(unsigned(v) >> 8);
            }
        sink_->Deliver(block.data(), frames);
    }
    // A step of the test: the frames, then their completions posted as a real device's are.
    void Step(int64_t frames) {
        Generate(frames);
        sink_->AwaitHandOver();
    }
    bool Capturing() const { return capturing_; } // under stepLock

  private:
    void PacerLoop() {
        auto next = std::chrono::steady_clock::now();
        int64_t perTick = std::max<int64_t>(1, sink_->Format().nSamplesPerSec / 100);
        while (!pacerStop_) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            Generate(perTick);
        }
    }
    SimulatedWaveIn config_;
    CaptureSink* sink_ = nullptr;
    bool capturing_ = false; // under stepLock
    int64_t frame_ = 0;
    std::thread pacer_;
    std::atomic<bool> pacerStop_{false};
};

class SimulatedDriver final : public CaptureDriver {
  public:
    explicit SimulatedDriver(const SimulatedWaveIn& config) : config_(config) {}
    unsigned DeviceCount() override { return config_.Devices; }
    std::vector<SoundInput> Inputs() override { return config_.Inputs; }
    MMRESULT Query(unsigned deviceId, const WAVEFORMATEX&) override {
        if (deviceId != WAVE_MAPPER && deviceId >= config_.Devices) return MMSYSERR_BADDEVICEID;
        if (config_.Devices == 0) return MMSYSERR_NODRIVER;
        return config_.RefuseFormat ? WAVERR_BADFORMAT : MMSYSERR_NOERROR;
    }
    std::unique_ptr<CaptureBackEnd> MakeBackEnd(unsigned) override {
        return std::make_unique<SimulatedCapture>(config_);
    }

  private:
    const SimulatedWaveIn& config_;
};
std::unique_ptr<SimulatedDriver> driver;
} // namespace

void UseSimulatedWaveIn(const SimulatedWaveIn* config) {
    UseCaptureDriver(nullptr);
    driver = config ? std::make_unique<SimulatedDriver>(*config) : nullptr;
    UseCaptureDriver(driver.get());
}

void StepSimulatedWaveIn(int64_t frames) {
    std::lock_guard guard(stepLock);
    for (SimulatedCapture* d : openDevices)
        if (d->Capturing()) d->Step(frames);
}
