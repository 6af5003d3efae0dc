// A signed 128-bit integer for the time budgets, built from two 64-bit words
// so that it exists on every target (the 32-bit compiler has no __int128).
// Two's complement; division truncates toward zero as the built-in types do.
#pragma once

#include "types.h"

struct Wide {
    u64 lo = 0;
    u64 hi = 0;

    constexpr Wide() = default;
    constexpr Wide(i64 value) : lo((u64)value), hi(value < 0 ? ~0ull : 0) {}
    // The low 32 bits; callers clamp first.
    explicit constexpr operator i32() const { return (i32)(u32)lo; }
};

constexpr bool wideNegative(Wide a) { return (a.hi >> 63) != 0; }

constexpr Wide operator+(Wide a, Wide b) {
    Wide sum;
    sum.lo = a.lo + b.lo;
    sum.hi = a.hi + b.hi + (sum.lo < a.lo ? 1 : 0);
    return sum;
}

constexpr Wide operator-(Wide a) {
    Wide inverted;
    inverted.lo = ~a.lo;
    inverted.hi = ~a.hi;
    return inverted + Wide(1);
}

constexpr Wide operator-(Wide a, Wide b) { return a + -b; }

// The full 128-bit product of two 64-bit words, from 32-bit halves.
constexpr Wide wideProduct(u64 a, u64 b) {
    constexpr u64 LOW = 0xffffffffull;
    u64 p00 = (a & LOW) * (b & LOW), p01 = (a & LOW) * (b >> 32);
    u64 p10 = (a >> 32) * (b & LOW), p11 = (a >> 32) * (b >> 32);
    u64 middle = (p00 >> 32) + (p01 & LOW) + (p10 & LOW);
    Wide product;
    product.lo = (p00 & LOW) | (middle << 32);
    product.hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return product;
}

constexpr Wide operator*(Wide a, Wide b) {
    Wide product = wideProduct(a.lo, b.lo);
    product.hi += a.lo * b.hi + a.hi * b.lo;
    return product;
}

constexpr bool operator==(Wide a, Wide b) { return a.lo == b.lo && a.hi == b.hi; }

constexpr bool operator<(Wide a, Wide b) {
    if (a.hi != b.hi) return (i64)a.hi < (i64)b.hi;
    return a.lo < b.lo;
}
constexpr bool operator>(Wide a, Wide b) { return b < a; }
constexpr bool operator<=(Wide a, Wide b) { return !(b < a); }
constexpr bool operator>=(Wide a, Wide b) { return !(a < b); }

struct WideDivision {
    Wide quotient;
    Wide remainder;
};

// Shift-and-subtract on the magnitudes; the quotient is negative when the
// signs differ, the remainder takes the dividend's sign. divisor must not be 0.
constexpr WideDivision wideDivide(Wide dividend, Wide divisor) {
    Wide n = wideNegative(dividend) ? -dividend : dividend;
    Wide d = wideNegative(divisor) ? -divisor : divisor;
    Wide q, r;
    for (int bit = 127; bit >= 0; bit--) {
        r.hi = (r.hi << 1) | (r.lo >> 63);
        r.lo = (r.lo << 1) | ((bit >= 64 ? n.hi >> (bit - 64) : n.lo >> bit) & 1);
        bool fits = r.hi != d.hi ? r.hi > d.hi : r.lo >= d.lo;
        if (fits) {
            r = r - d;
            if (bit >= 64)
                q.hi |= 1ull << (bit - 64);
            else
                q.lo |= 1ull << bit;
        }
    }
    if (wideNegative(dividend) != wideNegative(divisor)) q = -q;
    if (wideNegative(dividend)) r = -r;
    return {q, r};
}

constexpr Wide operator/(Wide a, Wide b) { return wideDivide(a, b).quotient; }
constexpr Wide operator%(Wide a, Wide b) { return wideDivide(a, b).remainder; }
