// Sample arithmetic shared by the passes, the kernels and the meters: rounding, reading and
// writing one sample, the sample range.
#pragma once

#include "SampleFormat.h"

#include <cstdint>

// a * b / c to the nearest integer, halves away from zero (c > 0).
inline int64_t RoundDiv(int64_t a, int64_t b, int64_t c) {
    int64_t p = a * b;
    return p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
}

inline int ReadSample(const uint8_t* at, bool eightBit) {
    return eightBit ? int(at[0]) - 128 : int(int16_t(uint16_t(at[0] | (at[1] << 8))));
}

inline void WriteSample(uint8_t* at, int v, bool eightBit) {
    if (eightBit) {
        at[0] = uint8_t(v + 128);
    } else {
        at[0] = uint8_t(v);
        at[1] = uint8_t(unsigned(v) >> 8);
    }
}

inline int Lowest(SampleFormat f) {
    return f.EightBit() ? -128 : -32768;
}
inline int Highest(SampleFormat f) {
    return f.EightBit() ? 127 : 32767;
}
