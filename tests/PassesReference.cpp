// The plain per-sample formulas of the sample passes.
#include "PassesReference.h"

#include "MulDiv.h"
#include "TestData.h"

#include <algorithm>
#include <cstdlib>

namespace {
int Get(const std::vector<uint8_t>& d, size_t at, bool eight) {
    return SampleAt(d, at, eight ? 8 : 16);
}
void Put(std::vector<uint8_t>& d, size_t at, int v, bool eight) {
    // v must already lie within Lo and Hi, since the casts wrap: an 8-bit 200 would be stored as
    // 72. 16-bit samples go low byte first, -2 as FE FF.
    if (eight)
        d[at] = uint8_t(v + 128);
    else
        d[at] = uint8_t(v), d[at + 1] = uint8_t(unsigned(v) >> 8);
}
int Lo(bool eight) {
    return eight ? -128 : -32768;
}
int Hi(bool eight) {
    return eight ? 127 : 32767;
}
int Channels(SampleFormat f) {
    return f.TwoChannels() ? 2 : 1;
}
size_t At(SampleFormat f, int64_t frame, int channel) {
    return size_t(frame * f.FrameBytes() + channel * (f.EightBit() ? 1 : 2));
}

// Applies fn(sample value, channel) to every sample of every frame that begins in the data.
template <class Fn> void EachSample(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, Fn fn) {
    bool eight = f.EightBit();
    // A last partial frame is processed whole, so d needs room beyond bytes: 5 bytes of 16-bit
    // stereo touch 8.
    for (int64_t i = 0; i * f.FrameBytes() < bytes; ++i)
        for (int c = 0; c < Channels(f); ++c)
            Put(d, At(f, i, c), fn(Get(d, At(f, i, c), eight), c), eight);
}
} // namespace

void ReferenceNormalise(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, LevelParameters p) {
    // A peak of 0 would divide by zero; using the target instead leaves the scale at 1, so just
    // the mean is taken off.
    int peak = p.Peak == 0 ? NormaliseTarget(f) : p.Peak;
    EachSample(d, bytes, f, [&](int v, int c) {
        int mean = c ? p.MeanRight : p.MeanLeft;
        return int(std::clamp<int64_t>(MulDiv64(int64_t(v) - mean, NormaliseTarget(f), peak),
                                       Lo(f.EightBit()), Hi(f.EightBit())));
    });
}

void ReferenceOffset(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, int ml, int mr) {
    EachSample(d, bytes, f, [&](int v, int c) {
        return int(
            std::clamp<int64_t>(int64_t(v) - (c ? mr : ml), Lo(f.EightBit()), Hi(f.EightBit())));
    });
}

void ReferenceReverb(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, int delay,
                     int depthTenths) {
    int fb = f.FrameBytes(), limit = ReverbLimit(f);
    bool eight = f.EightBit();
    // The bound is signed: data too short for the margin makes it negative and nothing is mixed.
    for (int64_t j = 0; j * fb < bytes - 172 - (int64_t(delay) + 50) * fb; ++j)
        for (int c = 0; c < Channels(f); ++c) {
            size_t w = At(f, 1 + delay + j, c), r = At(f, 1 + j, c);
            // Frames must go upwards, because a source more than delay frames in already carries
            // its own echo. Depth 300 adds 30 percent: 1000 with a source of 500 gives 1150.
            int out = Get(d, w, eight) + MulDiv(depthTenths, Get(d, r, eight), 1000);
            Put(d, w, std::clamp(out, -limit, limit), eight);
        }
}

LevelParameters ReferenceLevels(const std::vector<uint8_t>& d, int64_t bytes, SampleFormat f) {
    int peak = 0;
    int64_t sums[2] = {0, 0}, frames = 0;
    for (int64_t i = 0; i * f.FrameBytes() < bytes; ++i, ++frames)
        for (int c = 0; c < Channels(f); ++c) {
            int v = Get(d, At(f, i, c), f.EightBit());
            // The peak is taken before any mean is removed, and -32768 counts as 32768.
            peak = std::max(peak, std::abs(v));
            sums[c] += v;
        }
    LevelParameters p;
    p.Peak = peak;
    if (frames > 0) {
        // Multiplying by 1 uses MulDiv64 for its rounding: a sum of 8 over 3 frames gives 3. In
        // mono the right sum stays 0.
        p.MeanLeft = int(MulDiv64(sums[0], 1, frames));
        p.MeanRight = int(MulDiv64(sums[1], 1, frames));
    }
    return p;
}
