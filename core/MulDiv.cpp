/*
 * Computes a * b / c on 128-bit magnitudes and restores the sign last, which rounds halves away
 * from zero; the 32-bit form narrows the 64-bit result after a range check.
 */
#include "MulDiv.h"

#include <climits>

// 128 bits hold any product of two 64-bit factors.
__extension__ typedef __int128 Wide;

int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return -1;
    Wide product = static_cast<Wide>(a) * b;
    bool negative = (product < 0) != (c < 0);
    Wide absProduct = product < 0 ? -product : product;
    // Widened before negation, since the lowest 64-bit value has no positive counterpart in 64
    // bits.
    Wide absDivisor = c < 0 ? -static_cast<Wide>(c) : c;
    Wide quotient = (absProduct + absDivisor / 2) / absDivisor;
    Wide result = negative ? -quotient : quotient;
    if (result > INT64_MAX || result < INT64_MIN) return -1;
    return static_cast<int64_t>(result);
}

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    int64_t result = MulDiv64(a, b, c);
    if (result > INT_MAX || result < INT_MIN) return -1;
    return static_cast<int>(result);
}
