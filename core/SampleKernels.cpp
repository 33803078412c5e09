// The 16-bit kernels, in three sets. The loops are written once (SampleKernelLoops.inc) over a
// few lane operations and built for two instruction sets: "sse2", which every x86-64 CPU has,
// and "avx2", chosen at run time where the CPU has it. The plain per-sample loops run their
// tails, and are the third set, "plain", the whole kernel on other architectures.
#include "SampleKernels.h"

#include "SampleMath.h"

#include <algorithm>
#include <cstdlib>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
// Even indexes take the left mean and odd ones the right, so p must point at a left sample. With
// mean 10, target 30000 and peak 20000, a sample of 100 becomes 90 * 30000 / 20000 = 135.
void NormaliseTail(Sample16* p, int64_t samples, int meanLeft, int meanRight, int target,
                   int peak) {
    for (int64_t i = 0; i < samples; ++i) {
        int mean = i & 1 ? meanRight : meanLeft;
        p[i] = int16_t(std::clamp<int64_t>(RoundDiv(p[i] - mean, target, peak), -32768, 32767));
    }
}

void EchoTail(Sample16* w, const Sample16* r, int64_t samples, int depthTenths, int limit) {
    for (int64_t i = 0; i < samples; ++i) {
        // RoundDiv rounds halves away from zero on both sides: a sample of -5 at depth 300 gives
        // -1.5, which adds -2. The sum is held in int, so it cannot wrap before the clamp.
        int v = w[i] + int(RoundDiv(r[i], depthTenths, 1000));
        w[i] = int16_t(std::clamp(v, -limit, limit));
    }
}

// The means are 64 bits wide so that subtracting one far outside the sample range cannot overflow
// before the clamp.
void OffsetTail(Sample16* p, int64_t samples, int64_t meanLeft, int64_t meanRight) {
    for (int64_t i = 0; i < samples; ++i)
        p[i] = int16_t(std::clamp<int64_t>(p[i] - (i & 1 ? meanRight : meanLeft), -32768, 32767));
}

// The right sum stays 0 for one channel.
BlockLevels MeasureTail(const Sample16* p, int64_t samples, int channels) {
    // The sums are 32-bit: 32768 frames of -32768 reach -2^30 per channel, which still fits, so
    // callers must measure longer data in blocks.
    BlockLevels b;
    for (int64_t i = 0; i < samples; ++i) {
        // Widened to int first, because the magnitude of -32768 is 32768, which 16 bits cannot
        // hold.
        b.Peak = std::max(b.Peak, std::abs(int(p[i])));
        (channels == 2 && (i & 1) ? b.SumRight : b.SumLeft) += p[i];
    }
    return b;
}

bool Within16(int v) {
    return v >= -32768 && v <= 32767;
}
} // namespace

#if defined(__x86_64__)
namespace sse2 {
#define LANES_FN
using V = __m128i;
constexpr int64_t kSamples = 8;
inline V Load(const Sample16* p) {
    return _mm_loadu_si128(reinterpret_cast<const V*>(p));
}
inline void Store(Sample16* p, V v) {
    _mm_storeu_si128(reinterpret_cast<V*>(p), v);
}
inline V Set32(int v) {
    return _mm_set1_epi32(v);
}
inline V Set16(int v) {
    return _mm_set1_epi16(int16_t(v));
}
// a in the even 16-bit lanes, b in the odd ones.
inline V SetPairs16(int a, int b) {
    return _mm_set1_epi32(int(uint32_t(uint16_t(b)) << 16 | uint16_t(a)));
}
inline V Add32(V a, V b) {
    return _mm_add_epi32(a, b);
}
inline V Sub16(V a, V b) {
    return _mm_sub_epi16(a, b);
}
inline V Add16(V a, V b) {
    return _mm_add_epi16(a, b);
}
// v, its value hidden from the compiler's constant folding.
inline V Unfolded(V v) {
    __asm__("" : "+x"(v));
    return v;
}
inline V Xor(V a, V b) {
    return _mm_xor_si128(a, b);
}
inline V MulHighUnsigned16(V a, V b) {
    return _mm_mulhi_epu16(a, b);
}
inline V SubSaturateUnsigned16(V a, V b) {
    return _mm_subs_epu16(a, b);
}
inline V AddSaturateUnsigned16(V a, V b) {
    return _mm_adds_epu16(a, b);
}
inline V MinUnsigned16(V a, V b) {
    return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
}
// -1 where the comparison holds, 0 elsewhere.
inline V Greater16(V a, V b) {
    return _mm_cmpgt_epi16(a, b);
}
inline V Madd(V a, V b) {
    return _mm_madd_epi16(a, b);
}
// The 16-bit lanes of a and b taken in turn, from the low halves or the high ones.
inline V UnpackLow16(V a, V b) {
    return _mm_unpacklo_epi16(a, b);
}
inline V UnpackHigh16(V a, V b) {
    return _mm_unpackhi_epi16(a, b);
}
// Each even 32-bit lane moved into the odd one above it, the even ones 0: the sum of the
// lanes is that of the even ones.
inline V EvenLanes32(V v) {
    return _mm_slli_epi64(v, 32);
}
inline V MulLow16(V a, V b) {
    return _mm_mullo_epi16(a, b);
}
inline V AddSaturate16(V a, V b) {
    return _mm_adds_epi16(a, b);
}
inline V SubSaturate16(V a, V b) {
    return _mm_subs_epi16(a, b);
}
inline V Max16(V a, V b) {
    return _mm_max_epi16(a, b);
}
inline V Min16(V a, V b) {
    return _mm_min_epi16(a, b);
}
// Magnitudes as unsigned lanes: that of -32768 is 32768.
inline V Magnitude16(V v) {
    V negative = _mm_srai_epi16(v, 15);
    return _mm_sub_epi16(_mm_xor_si128(v, negative), negative);
}
// q negated where v is negative.
inline V SignOf16(V q, V v) {
    V negative = _mm_srai_epi16(v, 15);
    return _mm_sub_epi16(_mm_xor_si128(q, negative), negative);
}
inline int HorizontalMax16(V v) {
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<V*>(lanes), v);
    return *std::max_element(lanes, lanes + 8);
}
inline int HorizontalMin16(V v) {
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<V*>(lanes), v);
    return *std::min_element(lanes, lanes + 8);
}
inline int HorizontalSum32(V v) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<V*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#include "SampleKernelLoops.inc"
#undef LANES_FN
} // namespace sse2

namespace avx2 {
#define LANES_FN __attribute__((target("avx2")))
using V = __m256i;
constexpr int64_t kSamples = 16;
LANES_FN inline V Load(const Sample16* p) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
}
LANES_FN inline void Store(Sample16* p, V v) {
    _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
}
LANES_FN inline V Set32(int v) {
    return _mm256_set1_epi32(v);
}
LANES_FN inline V Set16(int v) {
    return _mm256_set1_epi16(int16_t(v));
}
LANES_FN inline V SetPairs16(int a, int b) {
    return _mm256_set1_epi32(int(uint32_t(uint16_t(b)) << 16 | uint16_t(a)));
}
LANES_FN inline V Add32(V a, V b) {
    return _mm256_add_epi32(a, b);
}
LANES_FN inline V Sub16(V a, V b) {
    return _mm256_sub_epi16(a, b);
}
LANES_FN inline V Add16(V a, V b) {
    return _mm256_add_epi16(a, b);
}
LANES_FN inline V Unfolded(V v) {
    __asm__("" : "+x"(v));
    return v;
}
LANES_FN inline V Xor(V a, V b) {
    return _mm256_xor_si256(a, b);
}
LANES_FN inline V MulHighUnsigned16(V a, V b) {
    return _mm256_mulhi_epu16(a, b);
}
LANES_FN inline V SubSaturateUnsigned16(V a, V b) {
    return _mm256_subs_epu16(a, b);
}
LANES_FN inline V AddSaturateUnsigned16(V a, V b) {
    return _mm256_adds_epu16(a, b);
}
LANES_FN inline V MinUnsigned16(V a, V b) {
    return _mm256_min_epu16(a, b);
}
LANES_FN inline V Greater16(V a, V b) {
    return _mm256_cmpgt_epi16(a, b);
}
LANES_FN inline V Madd(V a, V b) {
    return _mm256_madd_epi16(a, b);
}
// Within each 128-bit half, as the SSE2 ones.
LANES_FN inline V UnpackLow16(V a, V b) {
    return _mm256_unpacklo_epi16(a, b);
}
LANES_FN inline V UnpackHigh16(V a, V b) {
    return _mm256_unpackhi_epi16(a, b);
}
LANES_FN inline V EvenLanes32(V v) {
    return _mm256_slli_epi64(v, 32);
}
LANES_FN inline V MulLow16(V a, V b) {
    return _mm256_mullo_epi16(a, b);
}
LANES_FN inline V AddSaturate16(V a, V b) {
    return _mm256_adds_epi16(a, b);
}
LANES_FN inline V SubSaturate16(V a, V b) {
    return _mm256_subs_epi16(a, b);
}
LANES_FN inline V Max16(V a, V b) {
    return _mm256_max_epi16(a, b);
}
LANES_FN inline V Min16(V a, V b) {
    return _mm256_min_epi16(a, b);
}
LANES_FN inline V Magnitude16(V v) {
    return _mm256_abs_epi16(v);
}
// q negated where v is negative; q is 0 where v is.
LANES_FN inline V SignOf16(V q, V v) {
    return _mm256_sign_epi16(q, v);
}
LANES_FN inline int HorizontalMax16(V v) {
    return sse2::HorizontalMax16(
        _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
LANES_FN inline int HorizontalMin16(V v) {
    return sse2::HorizontalMin16(
        _mm_min_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
LANES_FN inline int HorizontalSum32(V v) {
    return sse2::HorizontalSum32(
        _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
#include "SampleKernelLoops.inc"
#undef LANES_FN
} // namespace avx2

#endif

namespace {
// Each set's kernels: the loops where the values suit the lanes, the plain tails otherwise.
template <auto NormaliseLanes, auto EchoLanes, auto OffsetLanes, auto MeasureLanes>
constexpr KernelSet MakeSet(const char* name) {
    // The lambdas capture nothing and so convert to plain function pointers. They are matched to
    // the KernelSet fields by position: offset, echo, measure, normalise.
    return KernelSet{name,
                     [](Sample16* p, int64_t frames, int channels, int meanLeft, int meanRight) {
                         // In mono the odd positions hold the same channel, so the left mean has
                         // to serve for both.
                         int right = channels == 2 ? meanRight : meanLeft;
                         // A mean beyond 16 bits would be cut when placed in a lane, so such a
                         // pass takes the plain loop with its wide subtraction.
                         if (Within16(meanLeft) && Within16(right))
                             OffsetLanes(p, frames * channels, meanLeft, right);
                         else
                             OffsetTail(p, frames * channels, meanLeft, right);
                     },
                     [](Sample16* w, const Sample16* r, int64_t samples, int depthTenths,
                        int limit) { EchoLanes(w, r, samples, depthTenths, limit); },
                     [](const Sample16* p, int64_t frames, int channels) {
                         return MeasureLanes(p, frames * channels, channels);
                     },
                     [](Sample16* p, int64_t samples, int channels, int meanLeft, int meanRight,
                        int target, int peak) {
                         int right = channels == 2 ? meanRight : meanLeft;
                         // Here samples already counts both channels, unlike the frames given to
                         // Offset and Measure, so it is not multiplied.
                         NormaliseLanes(p, samples, meanLeft, right, target, peak);
                     }};
}

#if defined(__x86_64__)
const KernelSet kBaseline =
    MakeSet<sse2::NormaliseLanes, sse2::EchoLanes, sse2::OffsetLanes, sse2::MeasureLanes>("sse2");
const KernelSet kAvx2 =
    MakeSet<avx2::NormaliseLanes, avx2::EchoLanes, avx2::OffsetLanes, avx2::MeasureLanes>("avx2");
#else
// Takes the means as int, and they widen to the 64 bits OffsetTail subtracts in.
void PlainOffset(Sample16* p, int64_t samples, int meanLeft, int meanRight) {
    OffsetTail(p, samples, meanLeft, meanRight);
}
const KernelSet kBaseline = MakeSet<NormaliseTail, EchoTail, PlainOffset, MeasureTail>("plain");
#endif
} // namespace

std::vector<const KernelSet*> RunnableKernelSets() {
    std::vector<const KernelSet*> sets = {&kBaseline};
#if defined(__x86_64__)
    // Without this check the AVX2 kernels could meet a CPU that stops on an illegal instruction.
    // Adding the set last is what makes Kernels pick it.
    if (__builtin_cpu_supports("avx2")) sets.push_back(&kAvx2);
#endif
    return sets;
}

const KernelSet& Kernels() {
    // The vector is temporary, but the reference binds to the constant set its last pointer names,
    // which outlives it.
    static const KernelSet& best = *RunnableKernelSets().back();
    return best;
}

bool NormaliseFits(int target, int peak, int meanLeft, int meanRight) {
    // Narrower than Within16 by one value: -32768 is refused, so each accepted number can be
    // negated within 16 bits. The peak is a magnitude and may reach 32768.
    auto within = [](int v) { return v >= -32767 && v <= 32767; };
    return within(target) && within(meanLeft) && within(meanRight) && peak >= 1 && peak <= 32768;
}

bool EchoFits(int depthTenths, int limit) {
    // The upper limit of 32767 keeps both limit and -limit inside a 16-bit lane.
    return depthTenths >= 0 && depthTenths <= 1000 && limit >= 0 && limit <= 32767;
}
