#include "decimal/fit.h"

#include <algorithm>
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

// A pair's length in the order the fit prefers: the longer number's
// digits, then both together, then the scale's.
struct pair_length {
    int longer = 0, both = 0, scale = 0;
};

pair_length length_of(int scale_digits, int offset_digits)
{
    return {scale_digits > offset_digits ? scale_digits : offset_digits, scale_digits + offset_digits, scale_digits};
}

bool shorter(const pair_length &a, const pair_length &b)
{
    if (a.longer != b.longer)
        return a.longer < b.longer;
    return a.both != b.both ? a.both < b.both : a.scale < b.scale;
}

// The most digits an offset beside a scale of `scale_digits` may have for
// the pair to be shorter than `best`; -1 when none.
int longest_offset_beside(int scale_digits, const pair_length &best)
{
    int o = most_digits;
    while (o >= 0 && !shorter(length_of(scale_digits, o), best))
        --o;
    return o;
}

// The decimals of at most n significant digits from a to b, 0 <= a < b,
// both ends taken: those of b's order of magnitude, `order`, and where the
// interval reaches below it, those of the order below.
int runs_in_digits(double a, double b, int order, int n, decimals_between (&runs)[2])
{
    const double power = power_of_ten(order);
    runs[0].e = order - n + 1;
    const double step = power_of_ten(runs[0].e);
    runs[0].lo = std::ceil((a > power ? a : power) / step);
    runs[0].hi = std::floor(b / step);
    if (a >= power)
        return 1;
    runs[1].e = runs[0].e - 1;
    const double finer = power_of_ten(runs[1].e);
    runs[1].lo = std::max(std::ceil(a / finer), 1.0);
    runs[1].hi = std::min(std::floor(b / finer), power_of_ten(n) - 1);
    return 2;
}

// A spread range being fitted: its ends exactly and as estimates, and the
// least sample the lowest may take.
struct fitted_range {
    const decimal &lowest, &highest;
    std::uint16_t least;
    double low, high;
};

// An offset tried by offset_in_windows: k x 10^e.
struct offset_candidate {
    int digits;
    double distance;  // from the aim
    double k;
    int e;
};

// Up to five decimals of a run, k x 10^e scaled by `sign`: the one nearest
// `aim`, its neighbours and the run's ends, where an error of the estimate
// may have put a window's edge.
void take_from_run(const decimals_between &run, double sign, double aim, offset_candidate *list, int &count)
{
    if (run.lo > run.hi)
        return;
    const double step = power_of_ten(run.e);
    double nearest = std::round(sign * aim / step);
    nearest = nearest < run.lo ? run.lo : nearest > run.hi ? run.hi : nearest;
    for (const double k : {nearest, nearest - 1, nearest + 1, run.lo, run.hi}) {
        decimal d;
        if (k < run.lo || k > run.hi || !decimal_at(run, sign * k, d))
            continue;
        const offset_candidate c{significant_digits(d), std::fabs(sign * k * step - aim), sign * k, run.e};
        bool again = false;
        for (int i = 0; i < count && !again; ++i)
            again = list[i].k * power_of_ten(list[i].e - c.e) == c.k;
        if (!again)
            list[count++] = c;
    }
}

// The samples the lowest value may take under a fitted pair: from least
// up to where the highest, 65518 samples on, is still at most 65535.
constexpr int highest_low_sample = 65535 - int(least_fitted_steps - 1);

// The shortest offset of at most `most` digits from `from` to `to` with
// which c.scale meets the rule, of those the nearest to `aim`, into
// c.offset. The rule counts the ends' samples as rounded, so the offsets
// that meet it lie in a window for each sample a0 the lowest value may
// take: the lowest value rounding to a0, and the highest to a0 + 65518 or
// more and 65535 or less. Each window is widened by the estimate's error,
// and what is found in it is checked exactly.
bool offset_in_windows(const fitted_range &r, double from, double to, double aim, int most, value_mapping &c)
{
    const double scale = approximate(c.scale);
    const double at_low = r.low * scale, at_high = r.high * scale;
    const double error = (std::fabs(at_low) + std::fabs(at_high) + 65536) * 1e-14;
    // The windows from `from` to `to` reach, of those there are, each side
    // of 0 of each as positive numbers, with the order of the farther end.
    const double first = std::floor(at_low + from - 1 - error), last = std::ceil(at_low + to + 1 + error);
    const int a0_from = first > r.least ? int(first) : r.least;
    const int a0_to = last < highest_low_sample ? int(last) : highest_low_sample;
    struct side {
        double near, far, sign;
        int order;
    } sides[(highest_low_sample + 1) * 2];
    int side_count = 0;
    bool zero = false;
    for (int a0 = a0_from; a0 <= a0_to; ++a0) {
        const double highest_from = a0 + double(least_fitted_steps) - 1.5 - at_high;
        const double p = std::max(std::max(a0 - 0.5 - at_low, highest_from) - error, from);
        const double q = std::min(std::min(a0 + 0.5 - at_low, 65535.5 - at_high) + error, to);
        if (!(p <= q))
            continue;
        zero = zero || (p <= 0 && q >= 0);
        if (q > 0)
            sides[side_count++] = {p > 0 ? p : 0, q, 1, order_of(q)};
        if (p < 0)
            sides[side_count++] = {q < 0 ? -q : 0, -p, -1, order_of(-p)};
    }
    for (int n = 0; n <= most; ++n) {
        offset_candidate list[(highest_low_sample + 1) * 2 * 2 * 5];
        int count = 0;
        if (n == 0 && zero)
            list[count++] = {0, std::fabs(aim), 0, 0};
        for (int i = 0; i < side_count && n > 0; ++i) {
            decimals_between runs[2];
            const int k = runs_in_digits(sides[i].near, sides[i].far, sides[i].order, n, runs);
            for (int run = 0; run < k; ++run)
                take_from_run(runs[run], sides[i].sign, aim, list, count);
        }
        std::sort(list, list + count, [](const offset_candidate &a, const offset_candidate &b) {
            return a.digits != b.digits ? a.digits < b.digits : a.distance < b.distance;
        });
        for (int i = 0; i < count; ++i) {
            decimals_between at;
            at.e = list[i].e;
            if (list[i].digits <= most && decimal_at(at, list[i].k, c.offset) &&
                fits(r.lowest, r.highest, r.least, c, true))
                return true;
        }
    }
    return false;
}

// The shortest offset for c.scale, of at most `most` digits, as
// offset_in_windows finds it, but sooner. Between the clamping bounds,
// pulled in by shortest_between's margin, the offset nearest `aim` of those
// fewest in digits is tried first: every offset there meets the rule when
// the scale spans 65518 samples' worth of the range, as most scales do.
// One of fewer digits can then lie only at the edges the margin keeps off.
bool shortest_offset(const fitted_range &r, int most, value_mapping &c)
{
    const double scale = approximate(c.scale);
    const double aim = r.least - r.low * scale;
    const double bottom = r.least - 0.5 - r.low * scale, top = 65535.5 - r.high * scale;
    const double edge = (top - bottom) * 1e-6;
    value_mapping quick = c;
    if (!shortest_between(bottom, top, aim, quick.offset))
        return offset_in_windows(r, -HUGE_VAL, HUGE_VAL, aim, most, c);
    const int digits = significant_digits(quick.offset);
    const bool quick_fits = digits <= most && fits(r.lowest, r.highest, r.least, quick, true);
    if (!quick_fits && digits <= most)
        return offset_in_windows(r, -HUGE_VAL, HUGE_VAL, aim, most, c);
    const int shorter = (quick_fits ? digits : most + 1) - 1;
    if (offset_in_windows(r, -HUGE_VAL, bottom + 2 * edge, aim, shorter, c) ||
        offset_in_windows(r, top - 2 * edge, HUGE_VAL, aim, shorter, c))
        return true;
    c = quick;
    return quick_fits;
}

bool fit_near_one(const decimal &lowest, const decimal &highest, std::uint16_t least, value_mapping &m)
{
    const double low = approximate(lowest), high = approximate(highest);
    const double bottom = least - 0.5;
    const bool spread = compare_decimals(lowest, highest) < 0;
    if (!spread) {
        m.scale = decimal{false, 1, 0, false};
        return shortest_between(bottom - low, bottom + 1 - low, least - low, m.offset) &&
               fits(lowest, highest, least, m, false);
    }
    const double range = high - low;
    // The rule counts the ends' samples as rounded, each of which may lie
    // up to half a sample away from the other: so the scales that can meet
    // it span from just over 65517 samples' worth of the range (65519
    // counting both ends) to just under 65536 - least.
    const double least_scale = (least_fitted_steps - 2) / range;
    const double greatest_scale = (65536.0 - least) / range;
    // Those from 65519 samples' worth to 65535 - least are tried first,
    // then the rest at either end, and a pair replaces the one found only
    // when it is shorter: so a grid keeps the mapping that earlier versions
    // found for it, where that was already among the shortest.
    const double inner_low = least_fitted_steps / range, inner_high = (65535.0 - least) / range;
    const double groups[3][2] = {{inner_low, inner_high}, {least_scale, inner_low}, {inner_high, greatest_scale}};
    // Of the scales of each length, the lowest leaves the offset the most
    // room, but not always where a short offset lies: far from zero for
    // their spread (4000.1 to 4000.23 m, voids apart) the lowest 7-digit
    // scale needs an offset of 9 digits where one a few steps up takes one
    // of 7. So every scale of each length is tried, upwards in each group,
    // the bounds widened by the estimate's error, for as long as a shorter
    // pair can come of them.
    if (!std::isfinite(least_scale) || !std::isfinite(greatest_scale))
        return false;
    const double margin = (greatest_scale - least_scale) * 1e-6;
    const fitted_range range_fitted{lowest, highest, least, low, high};
    bool found = false;
    pair_length best;
    for (int n = 1; n <= most_digits && (!found || n <= best.longer); ++n) {
        for (const auto &group : groups) {
            decimals_between runs[2];
            const double to = group[1] + margin;
            const int k = runs_in_digits(group[0] - margin, to, order_of(to), n, runs);
            int tried = 0;
            for (int r = k - 1; r >= 0; --r) {
                // Past 10^15 a double no longer counts in ones: the lowest alone.
                const int tries = runs[r].lo < 1e15 ? most_scales_tried : 1;
                for (double i = runs[r].lo; i <= runs[r].hi && tried < tries; ++i, ++tried) {
                    value_mapping c;
                    if (!decimal_at(runs[r], i, c.scale))
                        break;
                    const int s = significant_digits(c.scale);
                    const int most = found ? longest_offset_beside(s, best) : most_digits;
                    if (most < 0 || !shortest_offset(range_fitted, most, c))
                        continue;
                    best = length_of(s, significant_digits(c.offset));
                    found = true;
                    m = c;
                }
            }
        }
    }
    return found;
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
