// The fast sample passes against plain per-sample references written from the formulas, on
// random data and edge values, in every format: the bytes must be identical.
#include "MulDiv.h"
#include "SamplePasses.h"
#include "TestData.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {
int Get(const std::vector<uint8_t>& d, size_t at, bool eight) {
    return SampleAt(d, at, eight ? 8 : 16);
}
void Put(std::vector<uint8_t>& d, size_t at, int v, bool eight) {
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

// Applies fn(sample value, channel) to every sample of every frame that begins in the data.
template <class Fn> void EachSample(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, Fn fn) {
    bool eight = f.EightBit();
    for (int64_t i = 0; i * f.FrameBytes() < bytes; ++i)
        for (int c = 0; c < (f.TwoChannels() ? 2 : 1); ++c) {
            size_t at = size_t(i * f.FrameBytes() + c * (eight ? 1 : 2));
            Put(d, at, fn(Get(d, at, eight), c), eight);
        }
}

void ReferenceNormalise(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, LevelParameters p) {
    int peak = p.Peak == 0 ? NormaliseTarget(f) : p.Peak;
    EachSample(d, bytes, f, [&](int v, int c) {
        int mean = c ? p.MeanRight : p.MeanLeft;
        return std::clamp(MulDiv(v - mean, NormaliseTarget(f), peak), Lo(f.EightBit()),
                          Hi(f.EightBit()));
    });
}

void ReferenceOffset(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, int ml, int mr) {
    EachSample(d, bytes, f, [&](int v, int c) {
        return std::clamp(v - (c ? mr : ml), Lo(f.EightBit()), Hi(f.EightBit()));
    });
}

void ReferenceReverb(std::vector<uint8_t>& d, int64_t bytes, SampleFormat f, int delay, int g) {
    int fb = f.FrameBytes(), limit = ReverbLimit(f);
    bool eight = f.EightBit();
    for (int64_t j = 0; j * fb < bytes - 172 - (int64_t(delay) + 50) * fb; ++j)
        for (int c = 0; c < (f.TwoChannels() ? 2 : 1); ++c) {
            size_t off = size_t(c * (eight ? 1 : 2));
            size_t w = size_t((1 + delay + j) * fb) + off, r = size_t((1 + j) * fb) + off;
            int out = Get(d, w, eight) + MulDiv(g, Get(d, r, eight), 1000);
            Put(d, w, std::clamp(out, -limit, limit), eight);
        }
}

std::vector<uint8_t> RandomData(size_t bytes, uint32_t seed, int mode) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> d(bytes + 16, 0);
    for (size_t i = 0; i < bytes; ++i) {
        uint8_t b = uint8_t(rng());
        if (mode == 1) b = (rng() & 1) ? 0xFF : 0x00;       // extremes
        if (mode == 2) b = (i & 1) ? 0x80 : uint8_t(rng()); // near full scale, 16-bit
        d[i] = b;
    }
    return d;
}
} // namespace

struct FormatCase {
    int channels, bits;
};
class FastEqualsReference : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FastEqualsReference, NormaliseOffsetAndEchoGiveTheSameBytes) {
    SampleFormat f{GetParam().channels, GetParam().bits};
    for (int mode = 0; mode < 3; ++mode)
        // Short data computes each sample; 700001 bytes build the 16-bit tables.
        for (int64_t bytes :
             {int64_t(0), int64_t(1), int64_t(3), int64_t(4099), int64_t(60001), int64_t(700001)}) {
            auto base = RandomData(size_t(bytes), uint32_t(bytes * 7 + mode), mode);
            LevelParameters p = GetParameters(base.data(), bytes, f);
            for (LevelParameters q : {p, LevelParameters{0, 0, 0}, LevelParameters{1, 300, -300}}) {
                auto fast = base, ref = base;
                NormaliseSamples(fast.data(), bytes, f, q, nullptr);
                ReferenceNormalise(ref, bytes, f, q);
                ASSERT_EQ(fast, ref) << "normalise mode " << mode << " bytes " << bytes;
            }
            auto fast = base, ref = base;
            RemoveOffset(fast.data(), bytes, f, 77, -1234, nullptr);
            ReferenceOffset(ref, bytes, f, 77, -1234);
            ASSERT_EQ(fast, ref) << "offset mode " << mode << " bytes " << bytes;
            for (auto [delay, depth] : {std::pair{0, 1000}, {1, 300}, {13, 999}, {300, 0}}) {
                auto fe = base, re = base;
                ProcessReverb(fe.data(), bytes, f, delay, depth, nullptr);
                ReferenceReverb(re, bytes, f, delay, depth);
                ASSERT_EQ(fe, re) << "echo delay " << delay << " mode " << mode << " bytes "
                                  << bytes;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, FastEqualsReference,
                         ::testing::Values(FormatCase{1, 8}, FormatCase{2, 8}, FormatCase{1, 16},
                                           FormatCase{2, 16}, FormatCase{2, 12}));

TEST(MeasureEqualsReference, PeakAndRoundedMeans) {
    for (int channels : {1, 2})
        for (int64_t bytes : {int64_t(2), int64_t(4096), int64_t(70001), int64_t(300002)}) {
            auto d = RandomData(size_t(bytes), 3, 2);
            SampleFormat f{channels, 16};
            int peak = 0;
            int64_t sums[2] = {0, 0}, frames = 0;
            for (int64_t i = 0; i * f.FrameBytes() < bytes; ++i, ++frames)
                for (int c = 0; c < channels; ++c) {
                    int v = Get(d, size_t(i * f.FrameBytes() + c * 2), false);
                    peak = std::max(peak, std::abs(v));
                    sums[c] += v;
                }
            LevelParameters p = GetParameters(d.data(), bytes, f);
            EXPECT_EQ(p.Peak, peak) << channels << " " << bytes;
            EXPECT_EQ(p.MeanLeft, MulDiv64(sums[0], 1, frames));
            EXPECT_EQ(p.MeanRight, channels == 2 ? MulDiv64(sums[1], 1, frames) : 0);
        }
}

// Every 16-bit value through Normalise, for peaks and means at and near their limits, in mono
// and stereo: the vector division's estimate and its correction must give the exact quotient.
TEST(NormaliseEqualsReference, EverySixteenBitValue) {
    std::vector<int> peaks = {1,     2,     3,     7,     255,   4096,  9999,
                              16383, 16384, 29999, 30000, 30001, 32767, 32768};
    std::mt19937 rng(11);
    for (int i = 0; i < 12; ++i)
        peaks.push_back(int(rng() % 32768) + 1);
    std::vector<std::pair<int, int>> means = {{0, 0},      {1, -1},         {32767, -32767},
                                              {-32768, 5}, {12345, -20000}, {-7, 32767}};
    for (int channels : {1, 2}) {
        SampleFormat f{channels, 16};
        std::vector<uint8_t> all(65536 * 2 + 16, 0);
        for (int v = -32768; v <= 32767; ++v)
            Put(all, size_t(v + 32768) * 2, v, false);
        for (int peak : peaks)
            for (auto [left, right] : means) {
                LevelParameters p{peak, left, right};
                auto fast = all, ref = all;
                NormaliseSamples(fast.data(), 65536 * 2, f, p, nullptr);
                ReferenceNormalise(ref, 65536 * 2, f, p);
                ASSERT_EQ(fast, ref) << "channels " << channels << " peak " << peak << " means "
                                     << left << " " << right;
            }
    }
}
