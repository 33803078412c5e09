// Reference-counted PortAudio initialisation.
#include "PortAudioLib.h"

#include <mutex>
#include <portaudio.h>

namespace {
std::mutex lock;
int users = 0;
} // namespace

PortAudioUse::PortAudioUse() {
    std::lock_guard guard(lock);
    if (users == 0 && Pa_Initialize() != paNoError) return;
    ++users;
    ok_ = true;
}

PortAudioUse::~PortAudioUse() {
    std::lock_guard guard(lock);
    if (!ok_) return;
    if (--users == 0) Pa_Terminate();
}
