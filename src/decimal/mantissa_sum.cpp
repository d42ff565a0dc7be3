#include "decimal/mantissa_sum.h"

#include <cstdint>

namespace {

using u128 = unsigned __int128;

// The largest k taken: 5^27 is the last power of five below 2^63.
constexpr int most_shift = 27;

// |d| as digits x 10^exponent with the exponent at most 0 and the digits
// in 64 bits; false for a number with a tail, one not finite, or a whole
// number of more than 19 digits.
bool short_term(const decimal &d, std::uint64_t &digits, int &exponent)
{
    if (d.more)
        return false;
    digits = d.digits;
    exponent = digits == 0 ? 0 : d.exponent;
    for (; exponent > 0; --exponent) {
        if (digits >= powers_of_ten[18])
            return false;
        digits *= 10;
    }
    return true;
}

// v x 10^n, false when it reaches `limit`.
bool times_power_below(u128 v, int n, u128 limit, u128 &r)
{
    for (; n > 0 && v < limit; --n)
        v *= 10;
    r = v;
    return v < limit;
}

}  // namespace

bool make_mantissa_scaling(const decimal &scale, const decimal &offset, mantissa_scaling &s)
{
    std::uint64_t scale_digits, offset_digits;
    int scale_exponent, offset_exponent;
    if (!short_term(scale, scale_digits, scale_exponent) || !short_term(offset, offset_digits, offset_exponent))
        return false;
    s.scale_negative = scale.negative;
    const u128 scale_limit = u128(1) << 63;
    u128 offset_limit = 1;
    for (int k = 0; k < 37; ++k)
        offset_limit *= 10;
    for (int f = 0; f <= most_mantissa_fraction; ++f) {
        fraction_terms &t = s.by_fraction[f];
        t = fraction_terms{};
        const int product_exponent = scale_exponent - f;
        const int common = offset_digits == 0 || product_exponent < offset_exponent ? product_exponent : offset_exponent;
        const int k = -common;
        u128 scaled, offset_scaled;
        if (k > most_shift ||
            !times_power_below(scale_digits, product_exponent - common, scale_limit, scaled) ||
            !times_power_below(offset_digits, offset_digits == 0 ? 0 : offset_exponent - common, offset_limit + 1,
                               offset_scaled))
            continue;
        t.usable = true;
        t.scale = std::uint64_t(scaled);
        t.offset = offset.negative ? -__int128(offset_scaled) : __int128(offset_scaled);
        t.shift = k;
        t.five_power = 1;
        for (int i = 0; i < k; ++i)
            t.five_power *= 5;
        t.half = k == 0 ? 0 : __int128(t.five_power) << (k - 1);  // 10^k / 2 = 5^k x 2^(k - 1)
        t.reciprocal = UINT64_MAX / t.five_power;
    }
    return true;
}
