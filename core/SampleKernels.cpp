// The 16-bit kernels: plain integer loops that the compiler vectorises, and on x86-64 an AVX2
// Normalise. On x86-64 each loop is built for AVX2 beside the baseline, the better one chosen at
// run time; elsewhere the baseline alone.
#include "SampleKernels.h"

#include "SampleMath.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

SONMARA_CLONES void Offset16(Sample16* p, int64_t frames, int channels, int meanLeft,
                             int meanRight) {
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
SONMARA_CLONES void Echo16(Sample16* w, const Sample16* r, int64_t samples, int depthTenths,
                           int limit) {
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

// Peak and channel sums, in blocks short enough for 32-bit partial sums; with the frame layout
// fixed at compile time the inner loop has no per-sample tests and vectorises.
// Levels of at most 32768 frames of plain 16-bit samples, whose sums fit in 32 bits.
SONMARA_CLONES BlockLevels MeasureBlock16(const Sample16* p, int64_t frames, int channels) {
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
