// The layout of one sample frame: channels and bits per sample.
#pragma once

struct SampleFormat {
    int Channels = 2;
    int BitsPerSample = 16;
    int FrameBytes() const { return Channels * BitsPerSample / 8; }
    bool EightBit() const { return BitsPerSample == 8; }
    bool TwoChannels() const { return Channels == 2; }
};
