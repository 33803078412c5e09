// Sample passes. Per-sample arithmetic goes through integer kernels that the compiler or the
// vector unit runs many samples at a time, or through tables built once per pass, so that each
// sample costs one load; the results are those of the plain formulas.
#include "SamplePasses.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
// a * b / c to the nearest integer, halves away from zero (c > 0).
inline int64_t RoundDiv(int64_t a, int64_t b, int64_t c) {
    int64_t p = a * b;
    return p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
}

inline int Read(const uint8_t* at, bool eightBit) {
    return eightBit ? int(at[0]) - 128 : int(int16_t(uint16_t(at[0] | (at[1] << 8))));
}

inline void Write(uint8_t* at, int v, bool eightBit) {
    if (eightBit) {
        at[0] = uint8_t(v + 128);
    } else {
        at[0] = uint8_t(v);
        at[1] = uint8_t(unsigned(v) >> 8);
    }
}

int Lowest(SampleFormat f) {
    return f.EightBit() ? -128 : -32768;
}
int Highest(SampleFormat f) {
    return f.EightBit() ? 127 : 32767;
}

int64_t FrameCount(int64_t dataBytes, int frameBytes) {
    return dataBytes <= 0 ? 0 : (dataBytes + frameBytes - 1) / frameBytes;
}

// A table from every sample value to its result (results lie in the sample's range, so 16 bits
// hold them and the table stays in the cache).
struct SampleTable {
    SampleTable(SampleFormat f, auto&& fn)
        : offset(-Lowest(f)), values(static_cast<size_t>(Highest(f) - Lowest(f) + 1)) {
        for (int v = Lowest(f); v <= Highest(f); ++v)
            values[static_cast<size_t>(v + offset)] = static_cast<int16_t>(fn(v));
    }
    int operator()(int v) const { return values[static_cast<size_t>(v + offset)]; }
    int offset;
    std::vector<int16_t> values;
};

// Rewrites every sample processed through its channel's table; the frame layout is fixed at
// compile time, so the loop carries no per-sample tests.
template <bool Eight, bool Two, int FB>
void MapFrames(uint8_t* data, int64_t frames, int64_t dataBytes, int frameBytes,
               const SampleTable& left, const SampleTable& right, const ProgressFn& progress) {
    constexpr int second = Eight ? 1 : 2;
    const int64_t stride = FB ? FB : frameBytes;
    const int16_t* l = left.values.data() + left.offset;
    const int16_t* r = right.values.data() + right.offset;
    ForEachFrame(frames, dataBytes, progress, [&](int64_t i) {
        uint8_t* frame = data + i * stride;
        Write(frame, l[Read(frame, Eight)], Eight);
        if constexpr (Two) Write(frame + second, r[Read(frame + second, Eight)], Eight);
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

// 16-bit kernels over whole frames of the plain layouts, in plain integer arithmetic that the
// compiler vectorises; built for AVX2 beside the baseline, the better one chosen at run time.
using Sample16 = int16_t __attribute__((may_alias));

__attribute__((target_clones("avx2", "default"))) void
Offset16(Sample16* p, int64_t frames, int channels, int meanLeft, int meanRight) {
    auto shift = [](int v, int mean) {
        int out = v - mean;
        return int16_t(out < -32768 ? -32768 : (out > 32767 ? 32767 : out));
    };
    if (channels == 2) {
        for (int64_t k = 0; k < frames; ++k) {
            p[2 * k] = shift(p[2 * k], meanLeft);
            p[2 * k + 1] = shift(p[2 * k + 1], meanRight);
        }
    } else {
        for (int64_t k = 0; k < frames; ++k)
            p[k] = shift(p[k], meanLeft);
    }
}

// w[i] = limit(w[i] + round(r[i] * depthTenths / 1000)), halves away from zero. w may equal r.
__attribute__((target_clones("avx2", "default"))) void
Echo16(Sample16* w, const Sample16* r, int64_t samples, int depthTenths, int limit) {
    for (int64_t i = 0; i < samples; ++i) {
        int product = depthTenths * r[i];
        int magnitude = product < 0 ? -product : product;
        int rounded = (magnitude + 500) / 1000;
        int v = w[i] + (product < 0 ? -rounded : rounded);
        w[i] = int16_t(v > limit ? limit : (v < -limit ? -limit : v));
    }
}

#if defined(__x86_64__)
// Normalise of 16-bit samples, sixteen at a time. Each sample is paired with its channel's
// negated mean so that one pmaddwd gives (v - mean) * target; the division by the peak starts
// from a float estimate kept below the quotient (its error is under one for every quotient up to
// the 16-bit range) and takes one exact correction; the saturating pack limits the result.
struct ScaleConstants {
    __m256i negMeans, target, half, peak, peakLessOne, cap;
    __m256 reciprocal;
};

__attribute__((target("avx2"))) inline __m256i ScaleLanes(__m256i pairs, const ScaleConstants& k) {
    __m256i product = _mm256_madd_epi16(pairs, k.target);
    __m256i n = _mm256_add_epi32(_mm256_abs_epi32(product), k.half);
    __m256 estimate = _mm256_mul_ps(_mm256_cvtepi32_ps(n), k.reciprocal);
    __m256i q = _mm256_min_epi32(_mm256_cvttps_epi32(estimate), k.cap);
    __m256i rest = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, k.peak));
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, k.peakLessOne));
    return _mm256_sign_epi32(q, product);
}

// Needs target and both means within -32767..32767 and peak within 1..32768.
__attribute__((target("avx2"))) void Normalise16Avx2(Sample16* p, int64_t samples, int channels,
                                                     int meanLeft, int meanRight, int target,
                                                     int peak) {
    int right = channels == 2 ? meanRight : meanLeft;
    ScaleConstants k;
    k.negMeans = _mm256_set1_epi32(int(uint32_t(uint16_t(-right)) << 16 | uint16_t(-meanLeft)));
    k.target = _mm256_set1_epi16(int16_t(target));
    k.half = _mm256_set1_epi32(peak / 2);
    k.peak = _mm256_set1_epi32(peak);
    k.peakLessOne = _mm256_set1_epi32(peak - 1);
    k.cap = _mm256_set1_epi32(32768);
    k.reciprocal = _mm256_set1_ps(float((1.0 - 0x1p-20) / peak));
    int64_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i low = ScaleLanes(_mm256_unpacklo_epi16(v, k.negMeans), k);
        __m256i high = ScaleLanes(_mm256_unpackhi_epi16(v, k.negMeans), k);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_packs_epi32(low, high));
    }
    for (; i < samples; ++i) {
        int mean = i & 1 ? right : meanLeft;
        p[i] = int16_t(std::clamp<int64_t>(RoundDiv(p[i] - mean, target, peak), -32768, 32767));
    }
}

bool Normalise16Fits(int target, int peak, int meanLeft, int meanRight) {
    auto within = [](int v) { return v >= -32767 && v <= 32767; };
    return __builtin_cpu_supports("avx2") && within(target) && within(meanLeft) &&
           within(meanRight) && peak >= 1 && peak <= 32768;
}
#endif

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

void MapSamples(uint8_t* data, int64_t dataBytes, SampleFormat f, const SampleTable& left,
                const SampleTable& right, const ProgressFn& progress) {
    int fb = f.FrameBytes();
    WithLayout(f, [&]<bool E, bool T, int FB>() {
        MapFrames<E, T, FB>(data, FrameCount(dataBytes, fb), dataBytes, fb, left, right, progress);
    });
}

// The echo over the frames of the pass, the write position delay frames ahead of the read one.
template <bool Eight, bool Two, int FB>
void EchoFrames(uint8_t* read, uint8_t* write, int64_t frames, int64_t dataBytes, int frameBytes,
                const SampleTable& echo, int limit, const ProgressFn& progress) {
    constexpr int second = Eight ? 1 : 2;
    const int64_t stride = FB ? FB : frameBytes;
    const int16_t* e = echo.values.data() + echo.offset;
    auto mix = [&](uint8_t* w, const uint8_t* r) {
        Write(w, std::clamp(Read(w, Eight) + e[Read(r, Eight)], -limit, limit), Eight);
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
// Peak and channel sums, in blocks short enough for 32-bit partial sums; with the frame layout
// fixed at compile time the inner loop has no per-sample tests and vectorises.
struct BlockLevels {
    int Peak = 0, SumLeft = 0, SumRight = 0;
};

// Levels of at most 32768 frames of plain 16-bit samples, whose sums fit in 32 bits.
__attribute__((target_clones("avx2", "default"))) BlockLevels
MeasureBlock16(const Sample16* p, int64_t frames, int channels) {
    int peak = 0, left = 0, right = 0;
    auto magnitude = [](int v) { return v < 0 ? -v : v; };
    if (channels == 2) {
        for (int64_t k = 0; k < frames; ++k) {
            int l = p[2 * k], r = p[2 * k + 1];
            peak = std::max(peak, std::max(magnitude(l), magnitude(r)));
            left += l;
            right += r;
        }
    } else {
        for (int64_t k = 0; k < frames; ++k) {
            peak = std::max(peak, magnitude(p[k]));
            left += p[k];
        }
    }
    return {peak, left, right};
}

template <bool Eight, bool Two, int FrameBytes>
LevelParameters Measure(const uint8_t* data, int64_t frames, int frameBytes = FrameBytes) {
    constexpr int second = Eight ? 1 : 2;
    constexpr int64_t kBlock = 32768;
    int peak = 0;
    int64_t sumLeft = 0, sumRight = 0;
    for (int64_t start = 0; start < frames; start += kBlock) {
        int64_t end = std::min(frames, start + kBlock);
        int blockPeak = 0, blockLeft = 0, blockRight = 0;
        if constexpr (!Eight && FrameBytes != 0) {
            auto* samples = reinterpret_cast<const Sample16*>(data) + start * (Two ? 2 : 1);
            BlockLevels b = MeasureBlock16(samples, end - start, Two ? 2 : 1);
            blockPeak = b.Peak, blockLeft = b.SumLeft, blockRight = b.SumRight;
        } else {
            for (int64_t i = start; i < end; ++i) {
                const uint8_t* frame = data + i * (FrameBytes ? FrameBytes : frameBytes);
                int v = Read(frame, Eight);
                blockPeak = std::max(blockPeak, v < 0 ? -v : v);
                blockLeft += v;
                if constexpr (Two) {
                    int w = Read(frame + second, Eight);
                    blockPeak = std::max(blockPeak, w < 0 ? -w : w);
                    blockRight += w;
                }
            }
        }
        peak = std::max(peak, blockPeak);
        sumLeft += blockLeft;
        sumRight += blockRight;
    }
    LevelParameters p;
    p.Peak = peak;
    if (frames > 0) {
        p.MeanLeft = static_cast<int>(RoundDiv(sumLeft, 1, frames));
        p.MeanRight = static_cast<int>(RoundDiv(sumRight, 1, frames));
    }
    return p;
}
} // namespace

LevelParameters GetParameters(const uint8_t* data, int64_t dataBytes, SampleFormat f) {
    int fb = f.FrameBytes();
    int64_t frames = FrameCount(dataBytes, fb);
    bool eight = f.EightBit(), two = f.TwoChannels();
    if (fb != (eight ? 1 : 2) * (two ? 2 : 1)) {
        // A width other than 8 or 16 bits is handled as 16-bit over frames of another size.
        if (eight)
            return two ? Measure<true, true, 0>(data, frames, fb)
                       : Measure<true, false, 0>(data, frames, fb);
        return two ? Measure<false, true, 0>(data, frames, fb)
                   : Measure<false, false, 0>(data, frames, fb);
    }
    if (eight)
        return two ? Measure<true, true, 2>(data, frames) : Measure<true, false, 1>(data, frames);
    return two ? Measure<false, true, 4>(data, frames) : Measure<false, false, 2>(data, frames);
}

void NormaliseSamples(uint8_t* data, int64_t dataBytes, SampleFormat f, LevelParameters p,
                      const ProgressFn& progress) {
    int peak = p.Peak == 0 ? NormaliseTarget(f) : p.Peak;
    int target = NormaliseTarget(f), lo = Lowest(f), hi = Highest(f);
#if defined(__x86_64__)
    int fb = f.FrameBytes(), channels = f.TwoChannels() ? 2 : 1;
    if (!f.EightBit() && fb == 2 * channels &&
        Normalise16Fits(target, peak, p.MeanLeft, p.MeanRight)) {
        auto* samples = reinterpret_cast<Sample16*>(data);
        ForEachChunk(FrameCount(dataBytes, fb), dataBytes, progress, [&](int64_t i0, int64_t i1) {
            Normalise16Avx2(samples + i0 * channels, (i1 - i0) * channels, channels, p.MeanLeft,
                            p.MeanRight, target, peak);
        });
        return;
    }
#endif
    auto scaled = [&](int mean) {
        return SampleTable(f, [&](int v) {
            return static_cast<int>(std::clamp<int64_t>(RoundDiv(v - mean, target, peak), lo, hi));
        });
    };
    MapSamples(data, dataBytes, f, scaled(p.MeanLeft), scaled(p.MeanRight), progress);
}

void RemoveOffset(uint8_t* data, int64_t dataBytes, SampleFormat f, int meanLeft, int meanRight,
                  const ProgressFn& progress) {
    int fb = f.FrameBytes(), channels = f.TwoChannels() ? 2 : 1;
    if (!f.EightBit() && fb == 2 * channels) {
        auto* samples = reinterpret_cast<Sample16*>(data);
        ForEachChunk(FrameCount(dataBytes, fb), dataBytes, progress, [&](int64_t i0, int64_t i1) {
            Offset16(samples + i0 * channels, i1 - i0, channels, meanLeft, meanRight);
        });
        return;
    }
    int lo = Lowest(f), hi = Highest(f);
    auto shifted = [&](int mean) {
        return SampleTable(f, [&](int v) { return std::clamp(v - mean, lo, hi); });
    };
    MapSamples(data, dataBytes, f, shifted(meanLeft), shifted(meanRight), progress);
}

int64_t ReverbFrameCount(int64_t dataBytes, SampleFormat f, int delayFrames) {
    int64_t fb = f.FrameBytes();
    int64_t bound = dataBytes - 172 - (int64_t(delayFrames) + 50) * fb;
    return bound <= 0 ? 0 : (bound + fb - 1) / fb;
}

void ProcessReverb(uint8_t* data, int64_t dataBytes, SampleFormat f, int delayFrames,
                   int depthTenths, const ProgressFn& progress) {
    int fb = f.FrameBytes(), channels = f.TwoChannels() ? 2 : 1;
    uint8_t* read = data + fb;
    uint8_t* write = data + fb + int64_t(delayFrames) * fb;
    int64_t frames = ReverbFrameCount(dataBytes, f, delayFrames);
    if (!f.EightBit() && fb == 2 * channels) {
        // Blocks of at most delay frames read only frames written before the block, so each
        // block's samples are independent and the kernel may take them in any order.
        auto* w = reinterpret_cast<Sample16*>(write);
        auto* r = reinterpret_cast<Sample16*>(read);
        int limit = ReverbLimit(f);
        ForEachChunk(frames, dataBytes, progress, [&](int64_t j0, int64_t j1) {
            int64_t block = delayFrames > 0 ? delayFrames : j1 - j0;
            for (int64_t b = j0; b < j1; b += block) {
                int64_t n = std::min(block, j1 - b);
                Echo16(w + b * channels, r + b * channels, n * channels, depthTenths, limit);
            }
        });
        return;
    }
    SampleTable echo(f,
                     [&](int old) { return static_cast<int>(RoundDiv(depthTenths, old, 1000)); });
    WithLayout(f, [&]<bool E, bool T, int FB>() {
        EchoFrames<E, T, FB>(read, write, frames, dataBytes, fb, echo, ReverbLimit(f), progress);
    });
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

int64_t PointStepFor(int64_t dataBytes, int frameBytes) {
    int64_t t = int64_t(frameBytes) * ChartPointBudget;
    return t < dataBytes ? RoundDiv(dataBytes, 1, t) : 1;
}

ByteRange SelectionByteRange(const ChartGeometry& g, int selLeft, int selRight, int64_t pointStep,
                             int frameBytes, int64_t dataBytes) {
    int64_t span = g.LastPoint - g.FirstPoint;
    int64_t width = g.PlotRight - g.PlotLeft;
    auto point = [&](int x) {
        if (width == 0) return g.FirstPoint;
        int64_t p = int64_t(x - g.PlotLeft) * span;
        int64_t q =
            p >= 0 ? (p + std::abs(width) / 2) / width : -((-p + std::abs(width) / 2) / width);
        return q + g.FirstPoint;
    };
    int64_t bytesPerPoint = pointStep * frameBytes;
    int64_t startByte = std::max<int64_t>(0, point(selLeft) * bytesPerPoint);
    int64_t endByte = std::min(point(selRight) * bytesPerPoint, dataBytes);
    return {startByte, std::max<int64_t>(0, endByte - startByte)};
}

MeterReadings BufferPeaks(const uint8_t* buffer, int frames, SampleFormat f) {
    bool two = f.TwoChannels();
    MeterReadings m;
    if (f.BitsPerSample == 16) {
        int left = 0, right = 0;
        for (int i = 0; i < frames; ++i) {
            const uint8_t* frame = buffer + i * f.FrameBytes();
            left = std::max(left, std::abs(Read(frame, false)));
            if (two) right = std::max(right, std::abs(Read(frame + 2, false)));
        }
        m.Left = left;
        m.Right = right;
    } else {
        int left = 0, right = 0;
        for (int i = 0; i < frames; ++i) {
            const uint8_t* frame = buffer + i * f.FrameBytes();
            left = std::max(left, int(frame[0]));
            if (two) right = std::max(right, int(frame[1]));
        }
        m.Left = left - 128;
        m.Right = right - 128;
    }
    return m;
}

MeterLevel MeterLevelOf(int reading, int bitsPerSample) {
    int yellow = bitsPerSample == 16 ? 20000 : 100, red = bitsPerSample == 16 ? 28000 : 120;
    if (reading > red) return MeterLevel::Red;
    if (reading > yellow) return MeterLevel::Yellow;
    return MeterLevel::Green;
}

int MeterMaximum(int bitsPerSample) {
    return bitsPerSample == 16 ? 32768 : 128;
}
