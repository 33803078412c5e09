// The layout of one sample frame: channels and bits per sample.
#pragma once

#include <cstdint>

// The bytes of one frame: every frame size in the program is taken here. From any 16-bit header
// fields the product is taken in 64 bits (it can pass 2^31) and held at INT32_MAX.
inline int FrameBytesOf(int channels, int bitsPerSample) {
    int64_t bytes = int64_t(channels) * bitsPerSample / 8;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int>(bytes);
}

struct SampleFormat {
    int Channels = 2;
    int BitsPerSample = 16;
    int FrameBytes() const { return FrameBytesOf(Channels, BitsPerSample); }
    bool EightBit() const { return BitsPerSample == 8; }
    bool TwoChannels() const { return Channels == 2; }
    bool operator==(const SampleFormat&) const = default;
};

// A wave file's format: its frame and its sample rate, kept together so that no call can swap a
// rate and a width.
struct WaveFormat : SampleFormat {
    int SampleRate = 44100;
    int64_t BytesPerSecond() const { return int64_t(SampleRate) * FrameBytes(); }
    bool operator==(const WaveFormat&) const = default;
};
