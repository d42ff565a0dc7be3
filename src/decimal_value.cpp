/*
 * Reads decimal text into a sign, up to 19 digits and a power of ten, turns value x scale + offset
 * into a 16-bit sample, and writes decimals back as text. Parsing tries a quick pass for short
 * numbers and starts again with a full one when that declines. Scaling first forms a floating
 * estimate, which settles results far outside the range; near it, 128-bit integers decide,
 * rounding half away from zero, unless the terms are too long to hold.
 */
#include "decimal_value.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using u128 = unsigned __int128;

// 10^19 - 1 is below 2^64, so this many digits fit whatever they are.
constexpr int kept_digits = 19;

bool is_digit(unsigned char c) { return unsigned(c - '0') < 10; }

// Takes a run of digits into d, the point's side telling whether each
// moves the exponent.
const unsigned char *take_digits(const unsigned char *p, const unsigned char *end, decimal &d, int &kept,
                                 bool after_point)
{
    for (; p < end && is_digit(*p); ++p) {
        const unsigned digit = unsigned(*p - '0');
        // Leading zeros take up no room among the kept digits. In 0.05 the zero after the point
        // only lowers the exponent to -1, then the 5 is kept and lowers it to -2.
        if (kept < kept_digits && (kept > 0 || digit != 0)) {
            d.digits = d.digits * 10 + digit;
            ++kept;
            if (after_point)
                --d.exponent;
        } else if (kept >= kept_digits) {
            // A digit past the kept ones leaves only a mark that something nonzero was dropped;
            // before the point it also raises the exponent, to keep the magnitude.
            d.more = d.more || digit != 0;
            if (!after_point)
                ++d.exponent;
        } else if (after_point) {
            --d.exponent;  // a leading zero after the point
        }
    }
    return p;
}

// Fits 128 bits for n up to 38, which callers must ensure.
u128 power_of_ten(int n)
{
    u128 v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

// Digits of v, for v below 10^39.
int digit_count(u128 v)
{
    int n = 0;
    while (v != 0) {
        v /= 10;
        ++n;
    }
    return n;
}

sample_value clamped(bool below)
{
    return below ? sample_value{0, clamp::below} : sample_value{65535, clamp::above};
}

long double approximate(const decimal &d)
{
    const long double v = static_cast<long double>(d.digits) * std::pow(10.0L, static_cast<long double>(d.exponent));
    return d.negative ? -v : v;
}

}  // namespace

namespace {

// The common case, at most 18 digits in all and no exponent, read in one
// pass: the digits fit as they stand. False when the number is anything
// else, which the full reading below takes.
bool parse_short_decimal(const unsigned char *p, const unsigned char *end, decimal &d, std::size_t &taken)
{
    const unsigned char *const start = p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    std::uint64_t v = 0;
    int count = 0, fraction = 0;
    // Stopping at 18 digits across both sides of the point keeps v below 10^18, so nothing is
    // dropped or overflows.
    for (; p < end && is_digit(*p) && count < 18; ++p, ++count)
        v = v * 10 + unsigned(*p - '0');
    const bool whole_digits = count > 0;
    if (p < end && *p == '.') {
        ++p;
        for (; p < end && is_digit(*p) && count < 18; ++p, ++count, ++fraction)
            v = v * 10 + unsigned(*p - '0');
        if (!whole_digits && fraction == 0)
            return false;
    } else if (!whole_digits) {
        return false;
    }
    // A digit still waiting here is the nineteenth. Nothing has been written to d yet, so the full
    // reading can start afresh.
    if (p < end && (is_digit(*p) || *p == 'e' || *p == 'E'))
        return false;
    d.negative = negative;
    d.digits = v;
    d.exponent = v == 0 ? 0 : -fraction;
    d.more = false;
    taken = std::size_t(p - start);
    return true;
}

}  // namespace

std::size_t parse_decimal(const unsigned char *p, const unsigned char *end, decimal &d)
{
    std::size_t taken;
    if (parse_short_decimal(p, end, d, taken))
        return taken;
    const unsigned char *const start = p;
    d = decimal{};
    if (p < end && (*p == '+' || *p == '-'))
        d.negative = *p++ == '-';
    int kept = 0;
    const unsigned char *q = take_digits(p, end, d, kept, false);
    bool any = q != p;
    p = q;
    if (p < end && *p == '.') {
        q = take_digits(p + 1, end, d, kept, true);
        if (!any && q == p + 1)
            return 0;  // a point with no digit on either side
        any = true;
        p = q;
    }
    if (!any)
        return 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const unsigned char *e = p + 1;
        bool negative = false;
        if (e < end && (*e == '+' || *e == '-'))
            negative = *e++ == '-';
        // The exponent counts only if a digit follows; otherwise p stays before the letter, so
        // that 5e+ takes one character and leaves the rest to the caller.
        if (e < end && is_digit(*e)) {
            long power = 0;
            // Growth stops once power reaches 100000, so it never passes 999999 and cannot
            // overflow, while the remaining digits are still consumed.
            for (; e < end && is_digit(*e); ++e)
                if (power < 100000)
                    power = power * 10 + (*e - '0');
            d.exponent += int(negative ? -power : power);
            p = e;
        }
    }
    if (d.digits == 0)
        d.exponent = 0;
    return std::size_t(p - start);
}

bool parse_decimal_text(const char *text, decimal &d)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const std::size_t n = std::strlen(text);
    // The number must take up the whole text: 12x is refused.
    return n > 0 && parse_decimal(p, p + n, d) == n;
}

bool same_value(const decimal &a, const decimal &b)
{
    // Zeros are equal whatever their sign, and must not reach the loop below, which would strip a
    // 0 forever.
    if (a.digits == 0 || b.digits == 0)
        return a.digits == b.digits;
    decimal x = a, y = b;
    for (decimal *d : {&x, &y})
        while (d->digits % 10 == 0) {
            // Trailing zeros move into the exponent, so that 1.50 (150 at 10^-2) and 1.5 (15 at
            // 10^-1) both become 15 at 10^-1.
            d->digits /= 10;
            ++d->exponent;
        }
    return x.negative == y.negative && x.digits == y.digits && x.exponent == y.exponent && x.more == y.more;
}

namespace {

sample_value sample_near(const decimal &value, const decimal &scale, const decimal &offset, long double estimate)
{
    // Far outside the range, a close estimate settles it; the exact sum is
    // needed only near it, where every term has few enough digits.
    if (!(estimate < 70000.0L))
        return clamped(false);
    if (!(estimate > -10.0L))
        return clamped(true);

    const bool product_negative = (value.negative != scale.negative) && value.digits != 0 && scale.digits != 0;
    // Two factors of at most 19 digits give a product below 10^38, which fits 128 bits.
    const u128 product = u128(value.digits) * scale.digits;
    const int product_exponent = value.exponent + scale.exponent;
    // Both terms are brought to the smaller exponent, so that they add as integers. For 12.5 x 2 +
    // 0.25 the product 250 at 10^-1 becomes 2500 at 10^-2, and adding 25 gives 2525, sample 25.
    const int e = product_exponent < offset.exponent ? product_exponent : offset.exponent;
    const int product_shift = product_exponent - e, offset_shift = offset.exponent - e;
    // Terms of more than 38 digits (a huge value cancelled by a huge offset)
    // cannot be held; the estimate rounds those.
    if (digit_count(product) + product_shift > 38 || digit_count(offset.digits) + offset_shift > 38 || e < -38) {
        const long double r = std::round(estimate);
        return r < 0 ? clamped(true) : r > 65535 ? clamped(false) : sample_value{std::uint16_t(r), clamp::none};
    }
    // The digit check keeps each term below 10^38, so their sum, below 2 x 10^38, cannot overflow.
    const u128 a = product * power_of_ten(product_shift);
    const u128 b = u128(offset.digits) * power_of_ten(offset_shift);
    const bool b_negative = offset.negative && offset.digits != 0;
    // sum = (negative ? -1 : 1) * magnitude, at 10^e.
    bool negative;
    u128 magnitude;
    // The magnitudes are unsigned, so with unlike signs the smaller is taken from the larger,
    // whose sign the sum gets.
    if (product_negative == b_negative) {
        negative = product_negative;
        magnitude = a + b;
    } else if (a >= b) {
        negative = product_negative;
        magnitude = a - b;
    } else {
        negative = b_negative;
        magnitude = b - a;
    }
    u128 whole = magnitude;
    if (e < 0) {
        const u128 unit = power_of_ten(-e);
        whole = magnitude / unit;
        const u128 twice_rest = (magnitude % unit) * 2;
        // Dropped digits make the product a little larger in magnitude: they
        // break a tie the way the product points.
        const bool more = value.more || scale.more;
        // An exact half rounds away from zero: 2.5 gives 3. If digits were dropped from a product
        // pointing against the sum, the true sum is just short of the half: slightly more than 7.5
        // taken from 10 gives 2.
        if (twice_rest > unit || (twice_rest == unit && (!more || product_negative == negative)))
            ++whole;
    } else {
        // Stopping once past 65535 keeps a large exponent from overflowing; the result is clamped
        // anyway.
        for (int k = 0; k < e && whole <= 65535; ++k)
            whole *= 10;
    }
    // Tested after rounding, so -0.4 becomes sample 0 unclamped, while -0.5 rounds to -1 and is
    // clamped.
    if (negative && whole != 0)
        return clamped(true);
    if (whole > 65535)
        return clamped(false);
    return {std::uint16_t(whole), clamp::none};
}

}  // namespace

sample_value scaled_sample(const decimal &value, const decimal &scale, const decimal &offset)
{
    const long double estimate = approximate(value) * approximate(scale) + approximate(offset);
    sample_value s = sample_near(value, scale, offset, estimate);
    s.estimate = estimate;
    return s;
}

void format_decimal(const decimal &d, char (&text)[48])
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(d.digits));
    const int n = int(std::strlen(digits));
    const char *sign = d.negative && d.digits != 0 ? "-" : "";
    // Chooses the layout by where the point falls: 5 at 10^3 is 5000, 125 at 10^-2 is 1.25, and 5
    // at 10^-3 is 0.005. Plain whole numbers stop at 20 digits and leading fraction zeros at 10,
    // the lengths of the zero strings; beyond that an exponent is written, as in 5e-20. The
    // longest text, 33 characters, fits the buffer.
    if (d.exponent >= 0 && d.exponent + n <= 20)
        std::snprintf(text, sizeof text, "%s%s%.*s", sign, digits, d.exponent, "00000000000000000000");
    else if (d.exponent < 0 && -d.exponent < n)
        std::snprintf(text, sizeof text, "%s%.*s.%s", sign, n + d.exponent, digits, digits + n + d.exponent);
    else if (d.exponent < 0 && -d.exponent - n <= 10)
        std::snprintf(text, sizeof text, "%s0.%.*s%s", sign, -d.exponent - n, "0000000000", digits);
    else
        std::snprintf(text, sizeof text, "%s%se%d", sign, digits, d.exponent);
}
