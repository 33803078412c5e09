// Reference-counted PortAudio initialisation.
#include "PortAudioLib.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <portaudio.h>
#include <unistd.h>

namespace {
std::mutex lock;
int users = 0;

// Keeps standard error shut while the sound libraries probe or leave their back-ends: every device
// or server that is not there (no sound card, no JACK server) is reported there, line by line,
// though nothing is wrong. Failures that matter reach the user through the callers.
class QuietStandardError {
  public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_ = -1;
};
} // namespace

PortAudioUse::PortAudioUse() {
    std::lock_guard guard(lock);
    if (users == 0) {
        QuietStandardError quiet;
        if (Pa_Initialize() != paNoError) return;
    }
    ++users;
    ok_ = true;
}

PortAudioUse::~PortAudioUse() {
    std::lock_guard guard(lock);
    if (!ok_) return;
    if (--users > 0) return;
    QuietStandardError quiet;
    Pa_Terminate();
}

PaStreamParameters PcmStreamParameters(PaDeviceIndex device, int channels, int bitsPerSample,
                                       double latencySeconds) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = channels;
    p.sampleFormat = bitsPerSample == 8 ? paUInt8 : paInt16;
    p.suggestedLatency = latencySeconds;
    return p;
}
