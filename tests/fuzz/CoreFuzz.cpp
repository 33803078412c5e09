// Fuzz target of the core alone: from the input it takes a format, the passes' parameters and
// sample data of any length, runs every pass with every kernel set this CPU runs, and compares
// the bytes with the plain per-sample formulas. It also runs the header checks and the chart's
// decimation and selection arithmetic against their rules. Any difference aborts.
#include "ChartMath.h"
#include "PassesReference.h"
#include "SampleKernels.h"
#include "SamplePasses.h"
#include "WaveFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Takes numbers from the front of the input; zeros once it is used up.
struct InputReader {
    const uint8_t* data;
    size_t size;
    uint32_t Next(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = v << 8 | (size > 0 ? *data : 0u);
            if (size > 0) ++data, --size;
        }
        return v;
    }
    int Between(int lo, int hi) { return lo + int(Next(4) % uint32_t(hi - lo + 1)); }
};

// What a failure names besides itself: the kernel set and the case.
char context[160] = "";

void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "core fuzz: %s (%s)\n", what, context);
    std::abort();
}

// The layouts the loader lets through: 8 and 16 bits in one or two channels, and widths it
// hands on as 16-bit over frames of another size.
SampleFormat FormatOf(uint32_t choice) {
    static const SampleFormat formats[] = {{1, 8},  {2, 8},  {1, 16}, {2, 16}, {2, 12},
                                           {1, 24}, {1, 32}, {4, 2},  {3, 8},  {2, 4}};
    return formats[choice % (sizeof formats / sizeof formats[0])];
}

struct Case {
    SampleFormat format;
    LevelParameters levels;
    int offsetLeft, offsetRight, delay, depth;
    int64_t rangeStart, rangeLength;
    std::vector<uint8_t> samples; // with 16 bytes of slack behind, as the passes ask
    int64_t Bytes() const { return int64_t(samples.size()) - 16; }
};

Case ReadCase(InputReader& in) {
    Case c;
    c.format = FormatOf(in.Next(1));
    c.levels = {in.Between(0, 40000), in.Between(-40000, 40000), in.Between(-40000, 40000)};
    c.offsetLeft = in.Between(-40000, 40000);
    c.offsetRight = in.Between(-40000, 40000);
    c.delay = in.Between(0, 600);
    c.depth = in.Between(0, 1000); // the track bar's 0 to 100 %
    c.rangeStart = in.Between(-8, 5000);
    c.rangeLength = in.Between(-8, 5000);
    c.samples.assign(in.data, in.data + in.size);
    c.samples.resize(c.samples.size() + 16, 0);
    return c;
}

// What the plain formulas give for a case, worked out once for every kernel set.
struct Expected {
    LevelParameters measured;
    std::vector<uint8_t> normalisedMeasured, normalisedGiven, offset, echo;
};

Expected Reference(const Case& c) {
    Expected e;
    SampleFormat f = c.format;
    e.measured = ReferenceLevels(c.samples, c.Bytes(), f);
    e.normalisedMeasured = e.normalisedGiven = e.offset = e.echo = c.samples;
    ReferenceNormalise(e.normalisedMeasured, c.Bytes(), f, e.measured);
    ReferenceNormalise(e.normalisedGiven, c.Bytes(), f, c.levels);
    ReferenceOffset(e.offset, c.Bytes(), f, c.offsetLeft, c.offsetRight);
    ReferenceReverb(e.echo, c.Bytes(), f, c.delay, c.depth);
    return e;
}

void CheckInBlocks(const Case& c, const Expected& e, const KernelSet& k);

void CheckPasses(const Case& c, const Expected& e, const KernelSet& k) {
    SampleFormat f = c.format;
    std::snprintf(context, sizeof context,
                  "%s kernels, %d channels of %d bits, %lld bytes, peak %d means %d %d, offsets "
                  "%d %d, delay %d depth %d",
                  k.Name, f.Channels, f.BitsPerSample, static_cast<long long>(c.Bytes()),
                  c.levels.Peak, c.levels.MeanLeft, c.levels.MeanRight, c.offsetLeft, c.offsetRight,
                  c.delay, c.depth);
    LevelParameters m = GetParameters(c.samples.data(), c.Bytes(), f, k);
    Require(m.Peak == e.measured.Peak && m.MeanLeft == e.measured.MeanLeft &&
                m.MeanRight == e.measured.MeanRight,
            "levels differ");
    auto out = c.samples;
    NormaliseSamples(out.data(), c.Bytes(), f, m, nullptr, k);
    Require(out == e.normalisedMeasured, "normalise by the measured levels differs");
    out = c.samples;
    NormaliseSamples(out.data(), c.Bytes(), f, c.levels, nullptr, k);
    Require(out == e.normalisedGiven, "normalise by the given levels differs");
    out = c.samples;
    RemoveOffset(out.data(), c.Bytes(), f, c.offsetLeft, c.offsetRight, nullptr, k);
    Require(out == e.offset, "offset differs");
    out = c.samples;
    ProcessReverb(out.data(), c.Bytes(), f, c.delay, c.depth, nullptr, k);
    Require(out == e.echo, "echo differs");
    CheckInBlocks(c, e, k);
}

// The passes as an edit streams them, in blocks of a size the case picks: the levels added up
// block by block, and the echo carried across the blocks with the delay's frames in front. Only
// the formats the loader shows are edited; the others read past their frames.
void CheckInBlocks(const Case& c, const Expected& e, const KernelSet& k) {
    SampleFormat f = c.format;
    if (f.FrameBytes() != (f.EightBit() ? 1 : 2) * f.Channels || f.Channels > 2) return;
    int64_t fb = f.FrameBytes(), history = int64_t(c.delay) * fb;
    int64_t blockFrames = 1 + (c.rangeStart & 0x3FF), end = (c.Bytes() + fb - 1) / fb * fb;
    int64_t echoFrames = ReverbFrameCount(c.Bytes(), f, c.delay);
    LevelSums sums;
    std::vector<uint8_t> block(size_t(history + blockFrames * fb + 16), 0), out;
    uint8_t* data = block.data() + history;
    for (int64_t at = 0, n; at < end; at += n) {
        n = std::min(blockFrames * fb, end - at);
        std::copy(c.samples.begin() + at, c.samples.begin() + at + n, data);
        sums.Add(MeasureLevels(data, n, f, k));
        EchoBlock(data, at / fb, n / fb, echoFrames, f, c.delay, c.depth, k);
        out.insert(out.end(), data, data + n);
        std::memmove(data - history, data + n - history, size_t(history));
    }
    LevelParameters m = sums.Levels();
    Require(m.Peak == e.measured.Peak && m.MeanLeft == e.measured.MeanLeft &&
                m.MeanRight == e.measured.MeanRight,
            "levels measured in blocks differ");
    Require(std::equal(out.begin(), out.end(), e.echo.begin()), "echo in blocks differs");
}

void CheckDeleteAndClear(const Case& c) {
    int64_t bytes = c.Bytes();
    if (c.rangeStart < 0 || c.rangeLength < 0 || c.rangeStart > bytes) return;
    int64_t length = std::min(c.rangeLength, bytes - c.rangeStart);
    auto fast = c.samples;
    Require(DeleteBytes(fast.data(), bytes, c.rangeStart, c.rangeLength) == bytes - length,
            "delete's length");
    std::vector<uint8_t> ref(c.samples.begin(), c.samples.begin() + bytes);
    ref.erase(ref.begin() + c.rangeStart, ref.begin() + c.rangeStart + length);
    Require(std::equal(ref.begin(), ref.end(), fast.begin()), "delete differs");
    fast = c.samples;
    ClearBytes(fast.data(), c.rangeStart, length, c.format);
    ref.assign(c.samples.begin(), c.samples.end());
    std::fill_n(ref.begin() + c.rangeStart, length, c.format.EightBit() ? 128 : 0);
    Require(fast == ref, "clear differs");
}

// A header from the data: each rule agrees with the loader's whole verdict, and a header that
// passed the frame rule has a frame the passes can step through.
void CheckHeaderVerdict(const Case& c) {
    WaveFileHeader h{};
    int64_t got = std::min<int64_t>(c.Bytes(), WaveHeaderBytes);
    std::memcpy(&h, c.samples.data(), size_t(got));
    bool all = true;
    for (const HeaderRule& rule : HeaderRules)
        all = all && rule.Passes(h, got);
    Require(HeaderShowsFormat(h, got, h.ChannelCount, h.SampleBits) == all, "header verdict");
    Require((CheckHeader(h, got) == HeaderCheck::Ok) == all, "header code");
    int frame = FrameBytesOf(h.ChannelCount, h.SampleBits);
    Require(frame >= 0 && (HeaderRulesPassed(h, got) < 2 || (frame >= 1 && frame <= 4)),
            "frame size");
}

// The chart's points stay within the budget and a selection within the data, on whole frames.
void CheckChartArithmetic(const Case& c) {
    int fb = std::max(1, c.format.FrameBytes());
    int64_t dataBytes = int64_t(uint32_t(c.levels.MeanLeft + 40000)) * 53681;
    int64_t step = PointStepFor(dataBytes, fb);
    int64_t frames = dataBytes / fb;
    Require(step >= 1 && frames / step <= int64_t(ChartPointBudget) * 3 / 2 + 1, "point step");
    int64_t points = std::max<int64_t>(1, frames / step);
    ChartGeometry g{c.delay % points, std::min(points, c.delay % points + c.depth), 40,
                    40 + c.offsetLeft % 2000};
    ByteRange r =
        SelectionByteRange(g, c.offsetRight % 3000, c.levels.MeanRight % 3000, step, fb, dataBytes);
    Require(r.Start >= 0 && r.Length >= 0, "selection below zero");
    Require(r.Length == 0 || r.Start + r.Length <= dataBytes, "selection past the data");
    Require(r.Length == 0 || r.Start % fb == 0, "selection off a frame");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in{data, size};
    Case c = ReadCase(in);
    Expected e = Reference(c);
    static const std::vector<const KernelSet*> sets = RunnableKernelSets();
    for (const KernelSet* k : sets)
        CheckPasses(c, e, *k);
    CheckDeleteAndClear(c);
    CheckHeaderVerdict(c);
    CheckChartArithmetic(c);
    return 0;
}
