// Inside the platform only: PortAudio's initialisation and the lock around its stream calls,
// shared by wave-in and the media player.
#pragma once

#include "SilenceWatch.h"
#include "SoundThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <portaudio.h>
#include <string>

// Every call that opens, starts, stops, aborts, closes or probes a stream, and the library's
// start and end, is logged by this; all of them run on the sound thread (below), and the lock
// it holds keeps the library's own end at the process's end off any call still under way.
class SoundLibraryCall {
  public:
    explicit SoundLibraryCall(const char* what);
    ~SoundLibraryCall();
    SoundLibraryCall(const SoundLibraryCall&) = delete;
    SoundLibraryCall& operator=(const SoundLibraryCall&) = delete;
    // Names the call afresh in the log, once it is known what it does.
    void Rename(const char* what);

  private:
    int slot_ = -1;
};

// Holds the library started. It starts at the first holder and stays started for the life of
// the process; Restart starts it afresh (so that a device or sound server that appeared since
// is found) when a device could not be found or opened and no other holder has a stream open.
// Both take the SoundLibraryCall lock themselves.
class PortAudioUse {
  public:
    PortAudioUse();
    ~PortAudioUse();
    PortAudioUse(const PortAudioUse&) = delete;
    PortAudioUse& operator=(const PortAudioUse&) = delete;
    bool Ok() const { return ok_; }
    // Starts the library afresh if this is its only holder; false when it did not start.
    bool Restart();

  private:
    bool ok_ = false;
};

// Stream parameters for PCM of 8 bits (unsigned) or 16 bits (signed) per sample.
PaStreamParameters PcmStreamParameters(PaDeviceIndex device, int channels, int bitsPerSample,
                                       double latencySeconds);
