// Scaling integers by a ratio with one rounding.
#pragma once

#include <cstdint>

// a * b / c in 64 bits, nearest integer with halves away from zero; -1 when c is 0 or the
// result does not fit 32 bits.
int MulDiv(int a, int b, int c);
// The same rounding for the 64-bit lengths the system holds; -1 when c is 0.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c);
