#include "decimal/value_range.h"

namespace {

// Digits of v, 1 to 20, for v above 0: from its bit length, then one
// comparison, since every cell of a run may come here.
int digit_count(std::uint64_t v)
{
    const int bits = 64 - __builtin_clzll(v);
    const int guess = (bits * 1233) >> 12;  // 1233 / 4096 is just below log10(2)
    return guess + (guess < 20 && v >= powers_of_ten[guess] ? 1 : 0);
}

// The order of magnitude of every number with a far exponent on one side:
// beyond any near one's.
constexpr long far_order = 4L * near_exponent;

decimal_order order_of(const decimal &d)
{
    decimal_order o;
    if (d.digits == 0)
        return o;
    const int n = digit_count(d.digits);
    o.sign = d.negative ? -1 : 1;
    o.magnitude = !is_far(d) ? long(n) + d.exponent : d.exponent > 0 ? far_order : -far_order;
    o.digits = d.digits * powers_of_ten[19 - n];  // a decimal keeps at most 19 digits
    o.more = d.more;
    return o;
}

// -1, 0 or 1 as a stands below, with or above b.
int compare_orders(const decimal_order &a, const decimal_order &b)
{
    if (a.sign != b.sign)
        return a.sign < b.sign ? -1 : 1;
    int m = 0;
    if (a.magnitude != b.magnitude)
        m = a.magnitude < b.magnitude ? -1 : 1;
    else if (a.digits != b.digits)
        m = a.digits < b.digits ? -1 : 1;
    else if (a.more != b.more)
        m = a.more ? 1 : -1;  // digits beyond the 19 make a number a little larger
    return a.sign < 0 ? -m : m;
}

// For two numbers whose orders are the same and both have digits beyond
// the first 19: those digits, in turn. The last is never 0, so of two
// tails that agree as far as the shorter goes, the longer is the larger.
int compare_tails(const decimal &a, const decimal &b)
{
    const int n = a.tail_length < b.tail_length ? a.tail_length : b.tail_length;
    int m = 0;
    for (int k = 0; k < n && m == 0; ++k)
        if (a.tail[k] != b.tail[k])
            m = a.tail[k] < b.tail[k] ? -1 : 1;
    if (m == 0 && a.tail_length != b.tail_length)
        m = a.tail_length < b.tail_length ? -1 : 1;
    return a.negative ? -m : m;
}

// A far number's order of magnitude, as `magnitude` holds a near one's.
wide_integer far_magnitude(const decimal &d) { return exponent_of(d) + wide(digit_count(d.digits)); }

int compare(const decimal &a, const decimal_order &oa, const decimal &b, const decimal_order &ob)
{
    // Two far numbers on one side of 1 and of one sign: their orders of
    // magnitude first, wide. A far number has `more`, so that of two with
    // the same order and digits the tails decide.
    if (oa.sign == ob.sign && oa.magnitude == ob.magnitude && (oa.magnitude == far_order || oa.magnitude == -far_order))
        if (const int m = compare(far_magnitude(a), far_magnitude(b)))
            return oa.sign < 0 ? -m : m;
    const int m = compare_orders(oa, ob);
    return m != 0 || !oa.more ? m : compare_tails(a, b);
}

decimal whole(std::int64_t v)
{
    const std::uint64_t magnitude = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
    return decimal{v < 0, magnitude, 0, false};
}

}  // namespace

int compare_decimals(const decimal &a, const decimal &b) { return compare(a, order_of(a), b, order_of(b)); }

void note_value(value_range &r, const decimal &v)
{
    // An infinite value clamps under any scale: it has no place to fit.
    if (v.special != nonfinite::none) {
        r.infinite = true;
        return;
    }
    const decimal_order o = order_of(v);
    if (!r.any || compare(v, o, r.lowest, r.lowest_order) < 0) {
        r.lowest = v;
        r.lowest_order = o;
    }
    if (!r.any || compare(v, o, r.highest, r.highest_order) > 0) {
        r.highest = v;
        r.highest_order = o;
    }
    r.any = true;
}

void merge_ranges(value_range &into, const value_range &from)
{
    if (from.any) {
        note_value(into, from.lowest);
        note_value(into, from.highest);
    }
    into.infinite = into.infinite || from.infinite;
    into.lowest_sample = from.lowest_sample < into.lowest_sample ? from.lowest_sample : into.lowest_sample;
    into.highest_sample = from.highest_sample > into.highest_sample ? from.highest_sample : into.highest_sample;
    if (from.any_whole) {
        note_whole_value(into, from.lowest_whole);
        note_whole_value(into, from.highest_whole);
    }
}

bool range_ends(const value_range &r, decimal &lowest, decimal &highest)
{
    value_range all = r;
    if (r.any_whole) {
        note_value(all, whole(r.lowest_whole));
        note_value(all, whole(r.highest_whole));
    }
    lowest = all.lowest;
    highest = all.highest;
    return all.any;
}
