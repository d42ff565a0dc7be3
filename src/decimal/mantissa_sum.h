#pragma once
// value x scale + offset, rounded half away from zero, for a cell read as
// an integer mantissa m of at most 19 digits with f of them after the point
// (value = m x 10^-f), under a scale and an offset of few digits. For each
// f the scale and the offset are put beforehand on the one power of ten
// 10^-k that the sum needs, so that a cell costs a 64 x 64-bit product, a
// 128-bit sum and a division by 10^k; and since 10^k = 2^k x 5^k, that
// division is a shift by k and a division by 5^k, whose quotient (at most
// 65535 for a sample in range) a multiplication by a reciprocal gives to
// within one, which one comparison corrects. Exact to every digit: no
// estimate decides anything.
#include <cstdint>

#include "decimal/decimal_value.h"

/// The most digits after the point a cell may have on this route.
constexpr int most_mantissa_fraction = 19;

/// The terms for cells with one count of digits after the point.
struct fraction_terms {
    bool usable = false;       // false: the sums would not fit, or k > 27
    std::uint64_t scale = 0;   // |scale| x 10^(k - f), the product's factor
    __int128 offset = 0;       // offset x 10^k
    __int128 half = 0;         // 10^k / 2, to round by truncating; 0 for k = 0
    int shift = 0;             // k
    std::uint64_t five_power = 1;  // 5^k
    std::uint64_t reciprocal = 0;  // floor((2^64 - 1) / 5^k)
};

struct mantissa_scaling {
    bool scale_negative = false;
    fraction_terms by_fraction[most_mantissa_fraction + 1];
};

/// The terms for every f from 0 to most_mantissa_fraction; false when the
/// scale or the offset is not finite or has more digits than the route
/// takes (then no cell takes it).
bool make_mantissa_scaling(const decimal &scale, const decimal &offset, mantissa_scaling &s);

/// round(m x 10^-f x scale + offset), with the mantissa's sign `negative`,
/// when it is from 0 to 65535; false for anything else (a sum below 0 or
/// above 65535, an f whose terms are not usable, or for k above 20 a
/// sample large enough that the sum after the shift passes 64 bits), which
/// the general sum then takes.
inline bool mantissa_sample(std::uint64_t m, bool negative, int f, const mantissa_scaling &s, std::uint16_t &sample)
{
    const fraction_terms &t = s.by_fraction[f];
    if (!t.usable)
        return false;
    // |product| < 10^19 x 2^63 and |offset| <= 10^37: the sum stays far
    // inside 127 bits.
    const __int128 product = __int128(static_cast<unsigned __int128>(m) * t.scale);
    const __int128 total = (negative != s.scale_negative ? -product : product) + t.offset;
    if (total < 0)
        return false;
    const unsigned __int128 shifted = static_cast<unsigned __int128>(total + t.half) >> t.shift;
    if ((shifted >> 64) != 0)
        return false;
    const std::uint64_t y = std::uint64_t(shifted);
    // The reciprocal's quotient is the true one or one below it.
    std::uint64_t q = std::uint64_t((static_cast<unsigned __int128>(y) * t.reciprocal) >> 64);
    q += y - q * t.five_power >= t.five_power ? 1 : 0;
    if (q > 65535)
        return false;
    sample = std::uint16_t(q);
    return true;
}
