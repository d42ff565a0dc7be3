// The sum of an integer mantissa under a scale and an offset, held to
// exact 128-bit arithmetic where its division by 5^k is most likely to be
// one off: at either side of every multiple of 5^k, for every k it takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "decimal/mantissa_sum.h"

namespace {

using u128 = unsigned __int128;

u128 power_of(unsigned base, int n)
{
    u128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= base;
    return p;
}

decimal decimal_of(bool negative, std::uint64_t digits, int exponent)
{
    decimal d;
    d.negative = negative;
    d.digits = digits;
    d.exponent = exponent;
    return d;
}

// What the sum should give: `total` / 10^k rounded half up (total >= 0),
// when it is a sample.
bool exact_sample(u128 total, int k, std::uint16_t &sample)
{
    const u128 p = power_of(10, k);
    const u128 r = (2 * total + p) / (2 * p);
    if (r > 65535)
        return false;
    sample = std::uint16_t(r);
    return true;
}

// Whether the sum, halved k times, still fits the 64 bits the division by
// 5^k takes: past k = 20 the larger samples do not, and are the general
// sum's.
bool fits_the_division(u128 total, int k)
{
    return ((total + (k == 0 ? 0 : power_of(10, k) / 2)) >> k) >> 64 == 0;
}

// Cells of no digits after the point under scale 10^-k, with the offset
// O x 10^-j, j = k - 18 or 0, that brings the sum m + O x 10^(k - j) to
// `total`: every total up to 65536 x 10^k is within reach of some m below
// 10^18, so the edges of large quotients are met at every k.
bool sample_for_total(u128 total, int k, std::uint16_t &sample, bool &taken)
{
    const int j = k > 18 ? k - 18 : 0;
    const u128 unit = power_of(10, k - j);
    const std::uint64_t m = std::uint64_t(total % unit);
    const std::uint64_t o = std::uint64_t(total / unit);
    mantissa_scaling s;
    if (!make_mantissa_scaling(decimal_of(false, 1, -k), decimal_of(false, o, o == 0 ? 0 : -j), s))
        return false;
    taken = mantissa_sample(m, false, 0, s, sample);
    return true;
}

TEST(mantissa_sum, divides_exactly_beside_every_multiple_of_five_powers)
{
    std::mt19937_64 rng(5);
    for (int k = 0; k <= 27; ++k) {
        const u128 five = power_of(5, k);
        const u128 two = power_of(2, k);
        const u128 half = k == 0 ? 0 : power_of(10, k) / 2;
        // Quotients at the ends of the range and a spread between them.
        for (std::uint64_t q : {std::uint64_t(1), std::uint64_t(2), std::uint64_t(65534), std::uint64_t(65535),
                                std::uint64_t(65536), std::uint64_t(rng() % 65536), std::uint64_t(rng() % 65536)}) {
            // The shifted sum y at q x 5^k - 1 and q x 5^k, each with the
            // bits the shift drops all clear and all set.
            for (u128 y : {q * five - 1, q * five}) {
                for (u128 dropped : {u128(0), two - 1}) {
                    const u128 total = y * two + dropped - half;
                    SCOPED_TRACE(testing::Message() << "k " << k << ", q " << q << ", y " << (y == q * five ? "q x 5^k" : "q x 5^k - 1")
                                                    << ", low bits " << (dropped == 0 ? "clear" : "set"));
                    std::uint16_t want = 0, got = 0;
                    bool taken = false;
                    ASSERT_TRUE(sample_for_total(total, k, got, taken));
                    const bool in_range = exact_sample(total, k, want);
                    EXPECT_EQ(taken, in_range && fits_the_division(total, k));
                    if (taken && in_range) {
                        EXPECT_EQ(got, want);
                    }
                }
            }
        }
    }
}

// Random scales and offsets of up to 19 digits, signs and points
// anywhere, against the sum done from the same digits in 128 bits: a
// sample it gives is the exact one, and it turns down only a sum outside
// 0 to 65535, terms too long to hold, or a sum too large to divide.
TEST(mantissa_sum, gives_the_exact_sample_under_any_short_scale_and_offset)
{
    std::mt19937_64 rng(19);
    const auto digits_of = [&](int n) {
        std::uint64_t v = 1 + rng() % 9;
        for (int i = 1; i < n; ++i)
            v = v * 10 + rng() % 10;
        return v;
    };
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        const decimal scale = decimal_of(rng() % 4 == 0, digits_of(1 + int(rng() % 19)), -int(rng() % 20));
        const bool has_offset = rng() % 3 != 0;
        const decimal offset = has_offset ? decimal_of(rng() % 2 == 0, digits_of(1 + int(rng() % 19)), -int(rng() % 20))
                                          : decimal_of(false, 0, 0);
        mantissa_scaling s;
        ASSERT_TRUE(make_mantissa_scaling(scale, offset, s));
        for (int f = 0; f <= most_mantissa_fraction; ++f) {
            // Everything on 10^-k, k the larger of the two terms' places.
            const int k = std::max(f - scale.exponent, has_offset ? -offset.exponent : 0);
            if (k > 27)
                continue;
            // Terms past 2^63 and 10^37 are the general sum's; those
            // below must be taken.
            const int scale_places = k - f + scale.exponent;
            const int offset_places = k + (has_offset ? offset.exponent : 0);
            if (scale_places > 19 || offset_places > 18)
                continue;
            const u128 scale_part = u128(scale.digits) * power_of(10, scale_places);
            const u128 offset_part = u128(offset.digits) * power_of(10, offset_places);
            if (scale_part >> 63 != 0 || offset_part > power_of(10, 37))
                continue;
            ASSERT_TRUE(s.by_fraction[f].usable) << f << " after the point";
            for (int n = 0; n < 8; ++n) {
                // A mantissa aimed at a sum near a sample's half, or anywhere.
                std::uint64_t m = rng() % 10000000000000000000ull;
                const bool negative = rng() % 3 == 0;
                if (n % 2 == 0) {
                    const __int128 target =
                        __int128((u128(rng() % 65537) * 2 + 1) * power_of(10, k) / 2) + int(rng() % 3) - 1;
                    const __int128 away = target - (offset.negative ? -__int128(offset_part) : __int128(offset_part));
                    const bool down = (away < 0) != (negative != scale.negative);
                    const u128 wanted = u128(away < 0 ? -away : away) / scale_part;
                    if (down || wanted >= 10000000000000000000ull)
                        continue;
                    m = std::uint64_t(wanted);
                }
                const u128 product = u128(m) * scale_part;
                const __int128 total = (negative != scale.negative ? -__int128(product) : __int128(product)) +
                                       (offset.negative ? -__int128(offset_part) : __int128(offset_part));
                SCOPED_TRACE(testing::Message() << "m " << m << " (" << f << " after the point), scale digits "
                                                << scale.digits << " e" << scale.exponent << ", offset digits "
                                                << offset.digits << " e" << offset.exponent);
                std::uint16_t want = 0, got = 0;
                const bool in_range = total >= 0 && exact_sample(u128(total), k, want);
                const bool taken = mantissa_sample(m, negative, f, s, got);
                if (taken) {
                    ASSERT_TRUE(in_range);
                    ASSERT_EQ(got, want);
                    ++compared;
                } else {
                    ASSERT_FALSE(in_range && fits_the_division(u128(total), k));
                }
            }
        }
    }
    EXPECT_GT(compared, 2000);  // the sums were taken, not all turned down
}

}  // namespace
