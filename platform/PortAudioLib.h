// Inside the platform only: PortAudio's initialisation, shared by wave-in and the media player.
#pragma once

#include <portaudio.h>
#include <string>

// Holds the library initialised while any stream or user needs it. With no holder left the
// library ends, so the next holder lists the devices afresh (a device or sound server that
// appeared later is found).
class PortAudioUse {
  public:
    PortAudioUse();
    ~PortAudioUse();
    PortAudioUse(const PortAudioUse&) = delete;
    PortAudioUse& operator=(const PortAudioUse&) = delete;
    bool Ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// Stream parameters for PCM of 8 bits (unsigned) or 16 bits (signed) per sample.
PaStreamParameters PcmStreamParameters(PaDeviceIndex device, int channels, int bitsPerSample,
                                       double latencySeconds);
