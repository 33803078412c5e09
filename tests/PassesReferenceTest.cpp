// The fast sample passes against plain per-sample references written from the formulas, on
// random data and edge values, in every format and with every kernel set this CPU runs: the
// bytes must be identical.
#include "PassesReference.h"
#include "MulDiv.h"
#include "SampleKernels.h"
#include "SamplePasses.h"
#include "TestData.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {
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
    for (const KernelSet* k : RunnableKernelSets())
        for (int mode = 0; mode < 3; ++mode)
            // Short data computes each sample; 700001 bytes build the 16-bit tables.
            for (int64_t bytes : {int64_t(0), int64_t(1), int64_t(3), int64_t(4099), int64_t(60001),
                                  int64_t(700001)}) {
                auto base = RandomData(size_t(bytes), uint32_t(bytes * 7 + mode), mode);
                std::string where = std::string(k->Name) + " mode " + std::to_string(mode) +
                                    " bytes " + std::to_string(bytes);
                LevelParameters p = GetParameters(base.data(), bytes, f, *k);
                for (LevelParameters q :
                     {p, LevelParameters{0, 0, 0}, LevelParameters{1, 300, -300}}) {
                    auto fast = base, ref = base;
                    NormaliseSamples(fast.data(), bytes, f, q, nullptr, *k);
                    ReferenceNormalise(ref, bytes, f, q);
                    ASSERT_EQ(fast, ref) << "normalise " << where;
                }
                auto fast = base, ref = base;
                RemoveOffset(fast.data(), bytes, f, 77, -1234, nullptr, *k);
                ReferenceOffset(ref, bytes, f, 77, -1234);
                ASSERT_EQ(fast, ref) << "offset " << where;
                for (auto [delay, depth] : {std::pair{0, 1000}, {1, 300}, {13, 999}, {300, 0}}) {
                    auto fe = base, re = base;
                    ProcessReverb(fe.data(), bytes, f, delay, depth, nullptr, *k);
                    ReferenceReverb(re, bytes, f, delay, depth);
                    ASSERT_EQ(fe, re) << "echo delay " << delay << " " << where;
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Formats, FastEqualsReference,
                         ::testing::Values(FormatCase{1, 8}, FormatCase{2, 8}, FormatCase{1, 16},
                                           FormatCase{2, 16}, FormatCase{2, 12}));

TEST(MeasureEqualsReference, PeakAndRoundedMeans) {
    for (const KernelSet* k : RunnableKernelSets())
        for (int channels : {1, 2})
            for (int64_t bytes : {int64_t(2), int64_t(4096), int64_t(70001), int64_t(300002)})
                for (int mode : {1, 2}) {
                    auto d = RandomData(size_t(bytes), 3, mode);
                    SampleFormat f{channels, 16};
                    LevelParameters fast = GetParameters(d.data(), bytes, f, *k);
                    LevelParameters ref = ReferenceLevels(d, bytes, f);
                    EXPECT_EQ(fast.Peak, ref.Peak) << k->Name << " " << channels << " " << bytes;
                    EXPECT_EQ(fast.MeanLeft, ref.MeanLeft) << k->Name;
                    EXPECT_EQ(fast.MeanRight, ref.MeanRight) << k->Name;
                }
}

namespace {
// Every 16-bit value once, in order, with room behind for a partial frame.
std::vector<uint8_t> EverySixteenBitValue() {
    std::vector<uint8_t> all(65536 * 2 + 16, 0);
    for (int v = -32768; v <= 32767; ++v) {
        all[size_t(v + 32768) * 2] = uint8_t(v);
        all[size_t(v + 32768) * 2 + 1] = uint8_t(unsigned(v) >> 8);
    }
    return all;
}
} // namespace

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
    auto all = EverySixteenBitValue();
    for (const KernelSet* k : RunnableKernelSets())
        for (int channels : {1, 2})
            for (int peak : peaks)
                for (auto [left, right] : means) {
                    SampleFormat f{channels, 16};
                    LevelParameters p{peak, left, right};
                    auto fast = all, ref = all;
                    NormaliseSamples(fast.data(), 65536 * 2, f, p, nullptr, *k);
                    ReferenceNormalise(ref, 65536 * 2, f, p);
                    ASSERT_EQ(fast, ref) << k->Name << " channels " << channels << " peak " << peak
                                         << " means " << left << " " << right;
                }
}

// The normalise kernel of every set over every 16-bit value, at every peak up to 256 (each a
// whole part of its own) and every 97th beyond, around the smallest means, the largest ones
// and an uneven pair, against round((v - mean) * target / peak) limited to 16 bits; with the
// target below 0 too, which turns each sign over.
TEST(NormaliseEqualsReference, PeaksAcrossTheRangeOfTheKernel) {
    std::vector<int16_t> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[size_t(i)] = int16_t(i - 32768);
    for (const KernelSet* k : RunnableKernelSets())
        for (int target : {32767, -32767})
            for (int peak = 1; peak <= 32768; peak += peak < 256 ? 1 : 97)
                for (auto [left, right] : {std::pair{0, 0}, {32767, -32767}, {-12345, 777}}) {
                    auto v = all;
                    k->Normalise(v.data(), 65536, 2, left, right, target, peak);
                    for (size_t i = 0; i < v.size(); ++i) {
                        int64_t d = (all[i] - (i & 1 ? right : left)) * int64_t(target);
                        int64_t want = (d + (d < 0 ? -1 : 1) * (peak / 2)) / peak;
                        ASSERT_EQ(v[i], std::clamp<int64_t>(want, -32768, 32767))
                            << k->Name << " target " << target << " peak " << peak << " value "
                            << all[i];
                    }
                }
}

// Every 16-bit value as the echo's source, each against a target from the other end of the
// range, for depths whose products fall on rounding ties (500, 998: halves) and the limit.
TEST(EchoEqualsReference, EverySixteenBitValueAndTie) {
    auto all = EverySixteenBitValue();
    all.resize(65536 * 2);
    for (const KernelSet* k : RunnableKernelSets())
        for (int depth : {0, 1, 3, 300, 500, 998, 999, 1000})
            for (int channels : {1, 2}) {
                SampleFormat f{channels, 16};
                int fb = f.FrameBytes();
                // One frame before the values (the echo reads from the second frame on), the
                // values reversed as the targets, delay frames behind, then the pass's margin.
                std::vector<uint8_t> data(size_t(fb), 0);
                data.insert(data.end(), all.begin(), all.end());
                data.insert(data.end(), all.rbegin(), all.rend());
                data.resize(data.size() + 172 + 50 * size_t(fb), 0);
                int64_t bytes = int64_t(data.size());
                data.resize(data.size() + 16, 0);
                auto fast = data, ref = data;
                ProcessReverb(fast.data(), bytes, f, 65536 / channels, depth, nullptr, *k);
                ReferenceReverb(ref, bytes, f, 65536 / channels, depth);
                ASSERT_EQ(fast, ref) << k->Name << " depth " << depth << " channels " << channels;
            }
}

// The echo kernel of every set at every depth, each 16-bit value its source, against
// limit(w + round(r * depth / 1000)) with halves away from zero, at the 16-bit and the reverb's
// limit: its rounding is worked out from the depth, so no depth is left to a sample of them.
TEST(EchoEqualsReference, EveryDepthOfTheKernel) {
    std::vector<int16_t> source(65536), target(65536);
    for (int i = 0; i < 65536; ++i) {
        source[size_t(i)] = int16_t(i - 32768);
        target[size_t(i)] = int16_t(32767 - ((i * 7919) & 0xffff));
    }
    for (const KernelSet* k : RunnableKernelSets())
        for (int depth = 0; depth <= 1000; ++depth)
            for (int limit : {32767, 23169}) {
                auto w = target;
                k->Echo(w.data(), source.data(), 65536, depth, limit);
                for (size_t i = 0; i < w.size(); ++i) {
                    int64_t echo = source[i] * int64_t(depth);
                    echo = (echo + (echo < 0 ? -500 : 500)) / 1000;
                    int want = std::clamp(int(target[i] + echo), -limit, limit);
                    ASSERT_EQ(w[i], want) << k->Name << " depth " << depth << " source "
                                          << source[i] << " target " << target[i];
                }
            }
}

namespace {
// The reverb of the editing command over data streamed in blocks of blockFrames: each block's
// mean taken off and its echo mixed, with the delay's frames kept before the block as history.
std::vector<uint8_t> ReverbInBlocks(const std::vector<uint8_t>& in, int64_t bytes, SampleFormat f,
                                    LevelParameters p, int delay, int depth, int64_t blockFrames) {
    int64_t fb = f.FrameBytes(), history = delay * fb;
    int64_t end = (bytes + fb - 1) / fb * fb, echoFrames = ReverbFrameCount(bytes, f, delay);
    std::vector<uint8_t> out, block(size_t(history + blockFrames * fb + 16), 0);
    uint8_t* data = block.data() + history;
    for (int64_t at = 0, n; at < end; at += n) {
        n = std::min(blockFrames * fb, end - at);
        std::copy(in.begin() + at, in.begin() + at + n, data);
        RemoveOffset(data, n, f, p.MeanLeft, p.MeanRight, nullptr);
        EchoBlock(data, at / fb, n / fb, echoFrames, f, delay, depth);
        out.insert(out.end(), data, data + n);
        std::memmove(data - history, data + n - history, size_t(history));
    }
    return out;
}
} // namespace

// An edit reads its file in blocks: measured block by block the levels are those of the whole,
// and the reverb carried across the blocks' boundaries gives the whole pass's bytes, for the
// presets' delays and depths and for blocks shorter than, as long as and longer than the delay.
TEST(BlockByBlock, MeasureAndReverbGiveTheWholePassesBytes) {
    struct Preset {
        int delayMs, depthTenths;
    };
    const Preset presets[] = {{50, 200},  {50, 100},  {75, 300},  {75, 100},
                              {100, 300}, {100, 100}, {150, 200}, {300, 300}};
    for (FormatCase fc : {FormatCase{1, 8}, FormatCase{2, 8}, FormatCase{1, 16}, FormatCase{2, 16}})
        for (int rate : {11025, 44100}) {
            SampleFormat f{fc.channels, fc.bits};
            int64_t bytes = int64_t(rate) * f.FrameBytes() + 3; // a second and a partial frame
            auto base = RandomData(size_t(bytes), uint32_t(rate + fc.bits), 2);
            LevelParameters whole = GetParameters(base.data(), bytes, f);
            LevelSums sums;
            for (int64_t at = 0; at < bytes; at += 4099 * f.FrameBytes())
                sums.Add(MeasureLevels(base.data() + at,
                                       std::min<int64_t>(4099 * f.FrameBytes(), bytes - at), f));
            EXPECT_EQ(sums.Levels().Peak, whole.Peak);
            EXPECT_EQ(sums.Levels().MeanLeft, whole.MeanLeft);
            EXPECT_EQ(sums.Levels().MeanRight, whole.MeanRight);
            for (Preset preset : presets) {
                int delay = rate * preset.delayMs / 1000;
                auto expected = base;
                RemoveOffset(expected.data(), bytes, f, whole.MeanLeft, whole.MeanRight, nullptr);
                ProcessReverb(expected.data(), bytes, f, delay, preset.depthTenths, nullptr);
                for (int64_t blockFrames : {int64_t(1), int64_t(delay) - 1, int64_t(delay),
                                            int64_t(delay) + 7, int64_t(rate) / 3}) {
                    auto got = ReverbInBlocks(base, bytes, f, whole, delay, preset.depthTenths,
                                              std::max<int64_t>(1, blockFrames));
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin()))
                        << f.Channels << "x" << f.BitsPerSample << " at " << rate << " delay "
                        << delay << " depth " << preset.depthTenths << " blocks of " << blockFrames;
                }
            }
        }
}
