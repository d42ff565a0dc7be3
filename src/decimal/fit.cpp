#include "decimal/fit.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "decimal/value_range.h"

// The estimates are doubles, and every step of them a correctly rounded
// operation or an exact one, so that every platform picks the same scale
// and offset: long double is 64 bits of mantissa here, 113 on ARM64 and
// none more than double on Windows. Whatever is picked is checked exactly.

namespace {

constexpr int most_digits = 18;

// Scales of one length tried at the most: enough for the 7-digit ones of
// any range, and a bound on the work for the longer.
constexpr int most_scales_tried = 4096;

// The farthest power of ten from 1 that the estimates below take as it is.
constexpr int widest_order = 300;

// 10^e, the same on every platform: exact up to 10^22, and beyond built
// by operations that are each rounded correctly.
double power_of_ten(int e)
{
    static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e < 0)
        return 1.0 / power_of_ten(-e);
    if (e > 22)
        return e > 400 ? HUGE_VAL : 1e22 * power_of_ten(e - 22);
    return exact[e];
}

double approximate(const decimal &d)
{
    const double digits = static_cast<double>(d.digits);
    const double v = d.exponent < 0 ? digits / power_of_ten(-d.exponent) : digits * power_of_ten(d.exponent);
    return d.negative ? -v : v;
}

// The e with 10^e <= x < 10^(e + 1), for x above 0.
int order_of(double x)
{
    int e = int(std::floor(std::log10(x)));
    while (power_of_ten(e) > x)
        --e;
    while (power_of_ten(e + 1) <= x)
        ++e;
    return e;
}

decimal trimmed(decimal d)
{
    if (d.digits == 0)
        return decimal{};
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
    return d;
}

// The decimals of n significant digits strictly between a and b, both of
// one sign: k x 10^e for k from lo to hi, none when lo > hi.
struct decimals_between {
    double lo = 1, hi = 0;
    int e = 0;
};

decimals_between in_digits(double a, double b, int n)
{
    decimals_between s;
    const double largest = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    s.e = order_of(largest) - n + 1;
    const double step = power_of_ten(s.e);
    s.lo = std::floor(a / step) + 1;
    s.hi = std::ceil(b / step) - 1;
    return s;
}

bool decimal_at(const decimals_between &s, double k, decimal &d)
{
    if (std::fabs(k) >= 1e18)
        return false;
    const auto whole = static_cast<long long>(k);
    d = trimmed(decimal{whole < 0, std::uint64_t(whole < 0 ? -whole : whole), s.e, false});
    return true;
}

// Of the decimals of at most n significant digits strictly between a and
// b, the nearest to `aim`; the bounds are pulled in a little, so that an
// error of the estimate cannot put it on or past one. False when there is
// none.
bool between_in_digits(double a, double b, double aim, int n, decimal &d)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    const double margin = (b - a) * 1e-6;
    a += margin;
    b -= margin;
    if (!(a < b))
        return false;
    if (a < 0 && b > 0) {
        d = decimal{};
        return true;
    }
    const decimals_between s = in_digits(a, b, n);
    if (s.lo > s.hi)
        return false;
    const double k = std::round(aim / power_of_ten(s.e));
    return decimal_at(s, k < s.lo ? s.lo : k > s.hi ? s.hi : k, d);
}

// The decimal of fewest significant digits strictly between a and b, and of
// those the nearest to `aim`.
bool shortest_between(double a, double b, double aim, decimal &d)
{
    for (int n = 1; n <= most_digits; ++n)
        if (between_in_digits(a, b, aim, n, d))
            return true;
    return false;
}

int significant_digits(const decimal &d)
{
    int n = 0;
    for (std::uint64_t v = d.digits; v != 0; v /= 10)
        ++n;
    return n;
}

// What the conversion itself makes of the two ends.
bool fits(const decimal &lowest, const decimal &highest, std::uint16_t least, const value_mapping &m, bool spread)
{
    const sample_value low = scaled_sample(lowest, m.scale, m.offset);
    const sample_value high = scaled_sample(highest, m.scale, m.offset);
    if (low.clamped != clamp::none || high.clamped != clamp::none || low.sample < least)
        return false;
    return !spread || std::uint32_t(high.sample) - low.sample + 1 >= least_fitted_steps;
}

// The power of ten of a value's first digit; 0 for zero.
wide_integer order_of_magnitude(const decimal &d)
{
    return d.digits == 0 ? wide(0) : exponent_of(d) + wide(significant_digits(d) - 1);
}

// Whether d, as a message writes it, can be given back as an option.
bool writable(const decimal &d)
{
    char text[decimal_text_size];
    format_decimal(d, text);
    return std::strlen(text) <= longest_number;
}

bool fit_near_one(const decimal &lowest, const decimal &highest, std::uint16_t least, value_mapping &m)
{
    const double low = approximate(lowest), high = approximate(highest);
    const double top = 65535.5, bottom = least - 0.5;
    const bool spread = compare_decimals(lowest, highest) < 0;
    if (!spread) {
        m.scale = decimal{false, 1, 0, false};
        return shortest_between(bottom - low, bottom + 1 - low, least - low, m.offset) &&
               fits(lowest, highest, least, m, false);
    }
    const double range = high - low;
    const double least_scale = least_fitted_steps / range;
    const double greatest_scale = (top - bottom - 1) / range;
    // The pair whose longer number is shortest wins, then the one of fewest
    // digits in all, then the shorter scale. Of the scales of each length,
    // the lowest leaves the offset the most room (up to 16 samples' worth),
    // but not always where a short offset lies: far from zero for their
    // spread (4000.1 to 4000.23 m, voids apart) the lowest 7-digit scale
    // needs an offset of 9 digits where one a few steps up takes one of 7.
    // So the scales of each length are tried upwards, their bounds pulled
    // in as between_in_digits does, until the offset is no longer than they.
    int best = 0;
    if (!std::isfinite(least_scale) || !std::isfinite(greatest_scale))
        return false;
    const double margin = (greatest_scale - least_scale) * 1e-6;
    for (int n = 1; n <= most_digits && (best == 0 || best / 100 > n); ++n) {
        const decimals_between scales = in_digits(least_scale + margin, greatest_scale - margin, n);
        // Past 10^15 a double no longer counts in ones: the lowest alone.
        const int tries = scales.lo < 1e15 ? most_scales_tried : 1;
        for (int i = 0; i < tries && scales.lo + i <= scales.hi; ++i) {
            value_mapping c;
            if (!decimal_at(scales, scales.lo + i, c.scale))
                break;
            const double scale = approximate(c.scale);
            if (!shortest_between(bottom - low * scale, top - high * scale, least - low * scale, c.offset) ||
                !fits(lowest, highest, least, c, true))
                continue;
            const int s = significant_digits(c.scale), o = significant_digits(c.offset);
            const int digits = (s > o ? s : o) * 100 + s + o;
            if (best == 0 || digits < best) {
                best = digits;
                m = c;
            }
            if (o <= n)
                break;
        }
    }
    return best != 0;
}

}  // namespace

bool fit_values(const decimal &lowest, const decimal &highest, std::uint16_t least, value_mapping &m)
{
    // Values beyond a double's reach (1e400, 1e-400) are fitted as if moved
    // by a power of ten to near 1, and the scale moved back: each value x
    // scale, and so each sample, stays as it was. The power of ten is the
    // end farther from zero's, so that the other, if far below it, goes to
    // 0 rather than beyond a double.
    const wide_integer a = order_of_magnitude(lowest), b = order_of_magnitude(highest);
    const wide_integer larger = lowest.digits == 0 ? b : highest.digits == 0 || b < a ? a : b;
    const wide_integer shift =
        wide(widest_order) < larger || larger < wide(-widest_order) ? larger : wide(0);
    decimal low = lowest, high = highest;
    for (decimal *d : {&low, &high})
        if (d->digits != 0)
            set_exponent(*d, exponent_of(*d) - shift);
    if (!fit_near_one(low, high, least, m))
        return false;
    set_exponent(m.scale, exponent_of(m.scale) - shift);
    // Printed to be passed back, as options are, each in 80 bytes.
    return writable(m.scale) && writable(m.offset);
}
