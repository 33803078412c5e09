// 16-bit kernels over whole frames of the plain layouts (one or two channels, 2 bytes a sample).
#pragma once

#include <cstdint>

using Sample16 = int16_t __attribute__((may_alias));

// On x86-64 each loop is built for AVX2 beside the baseline and the better one chosen at run
// time. Clang wants the clones named on every declaration, GCC on the definition alone. Under
// ThreadSanitizer the baseline alone: the run-time choice would run before its run time exists.
#if defined(__SANITIZE_THREAD__)
#define SONMARA_NO_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SONMARA_NO_CLONES
#endif
#endif
#if defined(__x86_64__) && !defined(SONMARA_NO_CLONES)
#define SONMARA_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SONMARA_CLONES
#endif
#if defined(__clang__)
#define SONMARA_CLONES_DECLARED SONMARA_CLONES
#else
#define SONMARA_CLONES_DECLARED
#endif

// Each sample loses its channel's mean, limited to the 16-bit range.
SONMARA_CLONES_DECLARED void Offset16(Sample16* p, int64_t frames, int channels, int meanLeft,
                                      int meanRight);
// w[i] = limit(w[i] + round(r[i] * depthTenths / 1000)), halves away from zero. w may equal r.
SONMARA_CLONES_DECLARED void Echo16(Sample16* w, const Sample16* r, int64_t samples,
                                    int depthTenths, int limit);

struct BlockLevels {
    int Peak = 0, SumLeft = 0, SumRight = 0;
};
// Peak and channel sums of at most 32768 frames, whose sums fit in 32 bits.
SONMARA_CLONES_DECLARED BlockLevels MeasureBlock16(const Sample16* p, int64_t frames, int channels);

#if defined(__x86_64__)
// Each sample becomes round((v - mean) * target / peak), limited to the 16-bit range. Needs
// Normalise16Fits.
void Normalise16Avx2(Sample16* p, int64_t samples, int channels, int meanLeft, int meanRight,
                     int target, int peak);
// Whether the CPU has AVX2 and the values suit Normalise16Avx2.
bool Normalise16Fits(int target, int peak, int meanLeft, int meanRight);
#endif
