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
