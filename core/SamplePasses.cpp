// Sample passes. Per-sample arithmetic goes through integer kernels that the compiler or the
// vector unit runs many samples at a time, or through tables built once per pass, so that each
// sample costs one load; the results are those of the plain formulas.
#include "SamplePasses.h"

#include "SampleKernels.h"
#include "SampleMath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
int64_t FrameCount(int64_t dataBytes, int frameBytes) {
    return dataBytes <= 0 ? 0 : (dataBytes + frameBytes - 1) / frameBytes;
}

// A table from every sample value to its result (results lie in the sample's range, so 16 bits
// hold them and the table stays in the cache).
struct SampleTable {
    SampleTable(SampleFormat f, auto&& fn)
        : offset(-Lowest(f)), values(static_cast<size_t>(Highest(f) - Lowest(f) + 1)) {
        for (int v = Lowest(f); v <= Highest(f); ++v)
            values[static_cast<size_t>(int64_t(v) + offset)] = static_cast<int16_t>(fn(v));
    }
    int operator()(int v) const { return values[static_cast<size_t>(int64_t(v) + offset)]; }
    int offset;
    std::vector<int16_t> values;
};

// Whether a table of every sample value repays itself over this many lookups. Building the
// 16-bit table, with its fresh 128 KB, costs about as much as computing 160,000 samples one by
// one saves against a lookup, so it takes two and a half lookups per value to gain.
bool TableWorthIt(SampleFormat f, int64_t lookups) {
    return lookups >= int64_t(Highest(f) - Lowest(f) + 1) * 5 / 2;
}

// Calls use(result) with a callable giving a sample's 16-bit result: a lookup in a table of
// every value where the lookups are many enough to repay it, otherwise fn itself. The two are
// separate instantiations, so neither loop tests which it is.
template <class Fn, class Use>
void WithResults(SampleFormat f, int64_t lookups, const Fn& fn, const Use& use) {
    if (TableWorthIt(f, lookups)) {
        SampleTable table(f, fn);
        const int16_t* t = table.values.data() + table.offset;
        use([t](int v) { return int(t[v]); });
    } else {
        use([&fn](int v) { return int(static_cast<int16_t>(fn(v))); });
    }
}

// Rewrites every sample processed through its channel's result; the frame layout is fixed at
// compile time, so the loop carries no per-sample tests.
template <bool Eight, bool Two, int FB, class Left, class Right>
void MapFrames(uint8_t* data, int64_t frames, int64_t dataBytes, int frameBytes, const Left& l,
               const Right& r, const ProgressFn& progress) {
    constexpr int second = Eight ? 1 : 2;
    const int64_t stride = FB ? FB : frameBytes;
    ForEachFrame(frames, dataBytes, progress, [&](int64_t i) {
        uint8_t* frame = data + i * stride;
        WriteSample(frame, l(ReadSample(frame, Eight)), Eight);
        if constexpr (Two) WriteSample(frame + second, r(ReadSample(frame + second, Eight)), Eight);
    });
}

// Runs body(first, last) over the frames processed in chunks of max(1, dataBytes / 128) frames,
// reporting the frames done after each whole chunk.
template <class Body>
void ForEachChunk(int64_t frames, int64_t dataBytes, const ProgressFn& progress, Body body) {
    int64_t step = std::max<int64_t>(1, dataBytes / 128);
    for (int64_t done = 0; done < frames;) {
        int64_t chunkEnd = std::min(frames, done + step);
        body(done, chunkEnd);
        bool whole = chunkEnd - done == step;
        done = chunkEnd;
        if (progress && whole) progress(done);
    }
}

// Runs body(frameIndex) over every frame processed, chunk by chunk.
template <class Body>
void ForEachFrame(int64_t frames, int64_t dataBytes, const ProgressFn& progress, Body body) {
    ForEachChunk(frames, dataBytes, progress, [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i)
            body(i);
    });
}

// Calls fn.template operator()<Eight, Two, FrameBytes>() with the layout fixed at compile time;
// FrameBytes 0 stands for a width other than 8 or 16 bits, handled as 16-bit over frames of
// another size.
template <class Fn> void WithLayout(SampleFormat f, Fn&& fn) {
    bool eight = f.EightBit(), two = f.TwoChannels();
    if (f.FrameBytes() != (eight ? 1 : 2) * (two ? 2 : 1)) {
        if (eight)
            two ? fn.template operator()<true, true, 0>()
                : fn.template operator()<true, false, 0>();
        else
            two ? fn.template operator()<false, true, 0>()
                : fn.template operator()<false, false, 0>();
    } else if (eight) {
        two ? fn.template operator()<true, true, 2>() : fn.template operator()<true, false, 1>();
    } else {
        two ? fn.template operator()<false, true, 4>() : fn.template operator()<false, false, 2>();
    }
}

// Rewrites every sample processed to fnLeft(v) or fnRight(v) by its channel, through tables
// where the data are long enough to repay them.
template <class FnLeft, class FnRight>
void MapSamples(uint8_t* data, int64_t dataBytes, SampleFormat f, const FnLeft& fnLeft,
                const FnRight& fnRight, const ProgressFn& progress) {
    int fb = f.FrameBytes();
    int64_t frames = FrameCount(dataBytes, fb);
    // Each channel's results are looked up once per frame; mono never looks up the right one.
    WithResults(f, frames, fnLeft, [&](const auto& l) {
        WithResults(f, f.TwoChannels() ? frames : 0, fnRight, [&](const auto& r) {
            WithLayout(f, [&]<bool E, bool T, int FB>() {
                MapFrames<E, T, FB>(data, frames, dataBytes, fb, l, r, progress);
            });
        });
    });
}

// The echo over the frames of the pass, the write position delay frames ahead of the read one.
template <bool Eight, bool Two, int FB, class Echo>
void EchoFrames(uint8_t* read, uint8_t* write, int64_t frames, int64_t dataBytes, int frameBytes,
                const Echo& echo, int limit, const ProgressFn& progress) {
    constexpr int second = Eight ? 1 : 2;
    const int64_t stride = FB ? FB : frameBytes;
    auto mix = [&](uint8_t* w, const uint8_t* r) {
        WriteSample(w, std::clamp(ReadSample(w, Eight) + echo(ReadSample(r, Eight)), -limit, limit),
                    Eight);
    };
    ForEachFrame(frames, dataBytes, progress, [&](int64_t j) {
        uint8_t* w = write + j * stride;
        const uint8_t* r = read + j * stride;
        mix(w, r);
        if constexpr (Two) mix(w + second, r + second);
    });
}
} // namespace

int NormaliseTarget(SampleFormat f) {
    return f.EightBit() ? 120 : 30000;
}
int ReverbLimit(SampleFormat f) {
    return f.EightBit() ? 120 : 32700;
}

namespace {
template <bool Eight, bool Two, int FrameBytes>
LevelSums Measure(const uint8_t* data, int64_t frames, const KernelSet& kernels,
                  int frameBytes = FrameBytes) {
    constexpr int second = Eight ? 1 : 2;
    constexpr int64_t kBlock = 32768;
    int peak = 0;
    int64_t sumLeft = 0, sumRight = 0;
    for (int64_t start = 0; start < frames; start += kBlock) {
        int64_t end = std::min(frames, start + kBlock);
        int blockPeak = 0, blockLeft = 0, blockRight = 0;
        if constexpr (!Eight && FrameBytes != 0) {
            auto* samples = reinterpret_cast<const Sample16*>(data) + start * (Two ? 2 : 1);
            BlockLevels b = kernels.Measure(samples, end - start, Two ? 2 : 1);
            blockPeak = b.Peak, blockLeft = b.SumLeft, blockRight = b.SumRight;
        } else {
            for (int64_t i = start; i < end; ++i) {
                const uint8_t* frame = data + i * (FrameBytes ? FrameBytes : frameBytes);
                int v = ReadSample(frame, Eight);
                blockPeak = std::max(blockPeak, v < 0 ? -v : v);
                blockLeft += v;
                if constexpr (Two) {
                    int w = ReadSample(frame + second, Eight);
                    blockPeak = std::max(blockPeak, w < 0 ? -w : w);
                    blockRight += w;
                }
            }
        }
        peak = std::max(peak, blockPeak);
        sumLeft += blockLeft;
        sumRight += blockRight;
    }
    return LevelSums{peak, sumLeft, sumRight, std::max<int64_t>(frames, 0)};
}
} // namespace

void LevelSums::Add(const LevelSums& other) {
    Peak = std::max(Peak, other.Peak);
    SumLeft += other.SumLeft;
    SumRight += other.SumRight;
    Frames += other.Frames;
}

LevelParameters LevelSums::Levels() const {
    LevelParameters p;
    p.Peak = Peak;
    if (Frames > 0) {
        p.MeanLeft = static_cast<int>(RoundDiv(SumLeft, 1, Frames));
        p.MeanRight = static_cast<int>(RoundDiv(SumRight, 1, Frames));
    }
    return p;
}

LevelParameters GetParameters(const uint8_t* data, int64_t dataBytes, SampleFormat f,
                              const KernelSet& kernels) {
    return MeasureLevels(data, dataBytes, f, kernels).Levels();
}

LevelSums MeasureLevels(const uint8_t* data, int64_t dataBytes, SampleFormat f,
                        const KernelSet& kernels) {
    int fb = f.FrameBytes();
    int64_t frames = FrameCount(dataBytes, fb);
    bool eight = f.EightBit(), two = f.TwoChannels();
    if (fb != (eight ? 1 : 2) * (two ? 2 : 1)) {
        // A width other than 8 or 16 bits is handled as 16-bit over frames of another size.
        if (eight)
            return two ? Measure<true, true, 0>(data, frames, kernels, fb)
                       : Measure<true, false, 0>(data, frames, kernels, fb);
        return two ? Measure<false, true, 0>(data, frames, kernels, fb)
                   : Measure<false, false, 0>(data, frames, kernels, fb);
    }
    if (eight)
        return two ? Measure<true, true, 2>(data, frames, kernels)
                   : Measure<true, false, 1>(data, frames, kernels);
    return two ? Measure<false, true, 4>(data, frames, kernels)
               : Measure<false, false, 2>(data, frames, kernels);
}

void NormaliseSamples(uint8_t* data, int64_t dataBytes, SampleFormat f, LevelParameters p,
                      const ProgressFn& progress, const KernelSet& kernels) {
    int peak = p.Peak == 0 ? NormaliseTarget(f) : p.Peak;
    int target = NormaliseTarget(f), lo = Lowest(f), hi = Highest(f);
    int fb = f.FrameBytes(), channels = f.TwoChannels() ? 2 : 1;
    if (!f.EightBit() && fb == 2 * channels && kernels.Normalise &&
        NormaliseFits(target, peak, p.MeanLeft, p.MeanRight)) {
        auto* samples = reinterpret_cast<Sample16*>(data);
        ForEachChunk(FrameCount(dataBytes, fb), dataBytes, progress, [&](int64_t i0, int64_t i1) {
            kernels.Normalise(samples + i0 * channels, (i1 - i0) * channels, channels, p.MeanLeft,
                              p.MeanRight, target, peak);
        });
        return;
    }
    auto scaled = [&](int mean) {
        return [=](int v) {
            return static_cast<int>(std::clamp<int64_t>(RoundDiv(v - mean, target, peak), lo, hi));
        };
    };
    MapSamples(data, dataBytes, f, scaled(p.MeanLeft), scaled(p.MeanRight), progress);
}

void RemoveOffset(uint8_t* data, int64_t dataBytes, SampleFormat f, int meanLeft, int meanRight,
                  const ProgressFn& progress, const KernelSet& kernels) {
    int fb = f.FrameBytes(), channels = f.TwoChannels() ? 2 : 1;
    if (!f.EightBit() && fb == 2 * channels) {
        auto* samples = reinterpret_cast<Sample16*>(data);
        ForEachChunk(FrameCount(dataBytes, fb), dataBytes, progress, [&](int64_t i0, int64_t i1) {
            kernels.Offset(samples + i0 * channels, i1 - i0, channels, meanLeft, meanRight);
        });
        return;
    }
    int lo = Lowest(f), hi = Highest(f);
    auto shifted = [&](int mean) { return [=](int v) { return std::clamp(v - mean, lo, hi); }; };
    MapSamples(data, dataBytes, f, shifted(meanLeft), shifted(meanRight), progress);
}

int64_t ReverbFrameCount(int64_t dataBytes, SampleFormat f, int delayFrames) {
    int64_t fb = f.FrameBytes();
    int64_t bound = dataBytes - 172 - (int64_t(delayFrames) + 50) * fb;
    return bound <= 0 ? 0 : (bound + fb - 1) / fb;
}

namespace {
// The echo over frames at write, each mixed with the frame delayFrames before it, in chunks of
// max(1, dataBytes / 128) frames.
void EchoSpan(uint8_t* write, int64_t frames, int64_t dataBytes, SampleFormat f, int delayFrames,
              int depthTenths, const ProgressFn& progress, const KernelSet& kernels) {
    int fb = f.FrameBytes(), channels = f.TwoChannels() ? 2 : 1;
    uint8_t* read = write - int64_t(delayFrames) * fb;
    if (frames <= 0) return;
    if (!f.EightBit() && fb == 2 * channels && EchoFits(depthTenths, ReverbLimit(f))) {
        // Blocks of at most delay frames read only frames written before the block, so each
        // block's samples are independent and the kernel may take them in any order.
        auto* w = reinterpret_cast<Sample16*>(write);
        auto* r = reinterpret_cast<Sample16*>(read);
        int limit = ReverbLimit(f);
        ForEachChunk(frames, dataBytes, progress, [&](int64_t j0, int64_t j1) {
            int64_t block = delayFrames > 0 ? delayFrames : j1 - j0;
            for (int64_t b = j0; b < j1; b += block) {
                int64_t n = std::min(block, j1 - b);
                kernels.Echo(w + b * channels, r + b * channels, n * channels, depthTenths, limit);
            }
        });
        return;
    }
    auto echoOf = [&](int old) { return static_cast<int>(RoundDiv(depthTenths, old, 1000)); };
    WithResults(f, frames * channels, echoOf, [&](const auto& echo) {
        WithLayout(f, [&]<bool E, bool T, int FB>() {
            EchoFrames<E, T, FB>(read, write, frames, dataBytes, fb, echo, ReverbLimit(f),
                                 progress);
        });
    });
}
} // namespace

void ProcessReverb(uint8_t* data, int64_t dataBytes, SampleFormat f, int delayFrames,
                   int depthTenths, const ProgressFn& progress, const KernelSet& kernels) {
    int fb = f.FrameBytes();
    EchoSpan(data + fb + int64_t(delayFrames) * fb, ReverbFrameCount(dataBytes, f, delayFrames),
             dataBytes, f, delayFrames, depthTenths, progress, kernels);
}

void EchoBlock(uint8_t* data, int64_t firstFrame, int64_t frames, int64_t echoFrames,
               SampleFormat f, int delayFrames, int depthTenths, const KernelSet& kernels) {
    int64_t first = std::max(firstFrame, 1 + int64_t(delayFrames));
    int64_t end = std::min(firstFrame + frames, 1 + int64_t(delayFrames) + echoFrames);
    if (end <= first) return;
    EchoSpan(data + (first - firstFrame) * f.FrameBytes(), end - first,
             (end - first) * f.FrameBytes(), f, delayFrames, depthTenths, nullptr, kernels);
}

int64_t DeleteBytes(uint8_t* data, int64_t dataBytes, int64_t start, int64_t length) {
    if (length <= 0 || start >= dataBytes) return dataBytes;
    length = std::min(length, dataBytes - start);
    std::memmove(data + start, data + start + length,
                 static_cast<size_t>(dataBytes - start - length));
    return dataBytes - length;
}

void ClearBytes(uint8_t* data, int64_t start, int64_t length, SampleFormat f) {
    if (length > 0) std::memset(data + start, f.EightBit() ? 128 : 0, static_cast<size_t>(length));
}
