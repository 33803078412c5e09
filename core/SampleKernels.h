// 16-bit kernels over whole frames of the plain layouts (one or two channels, 2 bytes a sample).
#pragma once

#include <cstdint>
#include <vector>

using Sample16 = int16_t __attribute__((may_alias));

struct BlockLevels {
    int Peak = 0, SumLeft = 0, SumRight = 0;
};

// One set of the kernels. On x86-64 there are two, SSE2 (every such CPU) and AVX2, the same
// loops over lanes of 8 or 16 samples; elsewhere the plain loops alone.
struct KernelSet {
    const char* Name;
    // Each sample loses its channel's mean, limited to the 16-bit range.
    void (*Offset)(Sample16* p, int64_t frames, int channels, int meanLeft, int meanRight);
    // w[i] = limit(w[i] + round(r[i] * depthTenths / 1000)), halves away from zero. w may equal
    // r; otherwise the two ranges must not overlap. Needs EchoFits.
    void (*Echo)(Sample16* w, const Sample16* r, int64_t samples, int depthTenths, int limit);
    // Peak and channel sums of at most 32768 frames, whose sums fit in 32 bits.
    BlockLevels (*Measure)(const Sample16* p, int64_t frames, int channels);
    // Each sample becomes round((v - mean) * target / peak), halves away from zero, limited to
    // the 16-bit range. Needs NormaliseFits. Null where a table of every value is faster.
    void (*Normalise)(Sample16* p, int64_t samples, int channels, int meanLeft, int meanRight,
                      int target, int peak);
};

// The best set this CPU runs, chosen once.
const KernelSet& Kernels();
// Every set this CPU runs, the baseline (which every CPU of this architecture runs) first and
// the best last: for tests and benchmarks that compare them.
std::vector<const KernelSet*> RunnableKernelSets();

// Target and means within -32767..32767, peak within 1..32768.
bool NormaliseFits(int target, int peak, int meanLeft, int meanRight);
// Depth within 0..1000 tenths, limit within 0..32767.
bool EchoFits(int depthTenths, int limit);
