#include "decimal/decimal_value.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using u128 = unsigned __int128;

constexpr int kept_digits = 19;

bool is_digit(unsigned char c) { return unsigned(c - '0') < 10; }

bool is_point(unsigned char c, bool comma_point) { return c == '.' || (comma_point && c == ','); }

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Takes a run of digits into d, the point's side telling whether each
// moves the exponent; sets `lost` when a nonzero digit found no room.
const unsigned char *take_digits(const unsigned char *p, const unsigned char *end, decimal &d, int &kept,
                                 bool after_point, bool &lost)
{
    for (; p < end && is_digit(*p); ++p) {
        const unsigned digit = unsigned(*p - '0');
        if (kept < kept_digits && (kept > 0 || digit != 0)) {
            d.digits = d.digits * 10 + digit;
            ++kept;
            if (after_point)
                --d.exponent;
        } else if (kept >= kept_digits) {
            if (d.tail_length < tail_capacity)
                d.tail[d.tail_length++] = std::uint8_t(digit);
            else
                lost = lost || digit != 0;
            if (!after_point)
                ++d.exponent;
        } else if (after_point) {
            --d.exponent;  // a leading zero after the point
        }
    }
    return p;
}

// Whether [p, end) begins with `word`, in any letter case.
bool begins_with(const unsigned char *p, const unsigned char *end, const char *word)
{
    for (; *word != '\0'; ++p, ++word)
        if (p == end || lower(*p) != static_cast<unsigned char>(*word))
            return false;
    return true;
}

// nan, nan(...), inf or infinity at p, in any letter case; the bytes taken,
// or 0.
std::size_t take_nonfinite(const unsigned char *p, const unsigned char *end, decimal &d)
{
    if (begins_with(p, end, "nan")) {
        d.special = nonfinite::not_a_number;
        // A payload as some C libraries print it: nan(ind), nan(0x7ff8).
        const unsigned char *q = p + 3;
        if (q < end && *q == '(') {
            ++q;
            while (q < end && (is_digit(*q) || (lower(*q) >= 'a' && lower(*q) <= 'z') || *q == '_'))
                ++q;
            if (q < end && *q == ')')
                return std::size_t(q + 1 - p);
        }
        return 3;
    }
    if (begins_with(p, end, "inf")) {
        d.special = nonfinite::infinity;
        return begins_with(p, end, "infinity") ? 8 : 3;
    }
    return 0;
}

// The common case, at most 18 digits in all and no exponent, read in one
// pass: the digits fit as they stand. False when the number is anything
// else, which the full reading below takes.
bool parse_short_decimal(const unsigned char *p, const unsigned char *end, decimal &d, std::size_t &taken,
                         bool comma_point)
{
    const unsigned char *const start = p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    std::uint64_t v = 0;
    int count = 0, fraction = 0;
    for (; p < end && is_digit(*p) && count < 18; ++p, ++count)
        v = v * 10 + unsigned(*p - '0');
    const bool whole_digits = count > 0;
    if (p < end && is_point(*p, comma_point)) {
        ++p;
        for (; p < end && is_digit(*p) && count < 18; ++p, ++count, ++fraction)
            v = v * 10 + unsigned(*p - '0');
        if (!whole_digits && fraction == 0)
            return false;
    } else if (!whole_digits) {
        return false;
    }
    if (p < end && (is_digit(*p) || *p == 'e' || *p == 'E'))
        return false;
    d.negative = negative;
    d.digits = v;
    d.exponent = v == 0 ? 0 : -fraction;
    d.more = false;
    d.special = nonfinite::none;
    d.tail_length = 0;
    taken = std::size_t(p - start);
    return true;
}

}  // namespace

std::size_t parse_decimal(const unsigned char *p, const unsigned char *end, decimal &d, bool comma_point)
{
    std::size_t taken;
    if (parse_short_decimal(p, end, d, taken, comma_point))
        return taken;
    const unsigned char *const start = p;
    d = decimal{};
    if (p < end && (*p == '+' || *p == '-'))
        d.negative = *p++ == '-';
    if (const std::size_t n = take_nonfinite(p, end, d)) {
        d.more = true;
        return std::size_t(p - start) + n;
    }
    int kept = 0;
    bool lost = false;
    const unsigned char *q = take_digits(p, end, d, kept, false, lost);
    bool any = q != p;
    p = q;
    if (p < end && is_point(*p, comma_point)) {
        q = take_digits(p + 1, end, d, kept, true, lost);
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
        if (e < end && is_digit(*e)) {
            wide_integer power;
            int significant = 0;
            for (; e < end && is_digit(*e); ++e)
                if ((significant > 0 || *e != '0') && ++significant <= wide_digits)
                    append_digit(power, unsigned(*e - '0'));
            set_exponent(d, wide(d.exponent) + (negative ? -power : power));
            p = e;
        }
    }
    while (d.tail_length > 0 && d.tail[d.tail_length - 1] == 0)
        --d.tail_length;
    if (d.digits == 0)
        d.exponent = 0;
    d.more = d.tail_length > 0 || lost || is_far(d);
    return std::size_t(p - start);
}

wide_integer exponent_of(const decimal &d) { return is_far(d) ? d.far_exponent : wide(d.exponent); }

void set_exponent(decimal &d, const wide_integer &e)
{
    std::int64_t near;
    if (narrow(e, near_exponent, near)) {
        d.exponent = int(near);
    } else {
        d.exponent = e < wide(0) ? -near_exponent - 1 : near_exponent + 1;
        d.far_exponent = e;
    }
    d.more = d.tail_length > 0 || is_far(d);
}

bool parse_decimal_word(const char *text, std::size_t length, decimal &d, bool comma_point)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    return length > 0 && length <= longest_number && parse_decimal(p, p + length, d, comma_point) == length;
}

bool parse_decimal_text(const char *text, decimal &d) { return parse_decimal_word(text, std::strlen(text), d); }

namespace {

// Digits of v, 0 for 0.
int digit_count(std::uint64_t v)
{
    int n = 0;
    while (n < 20 && v >= powers_of_ten[n])
        ++n;
    return n;
}

// A finite value rounded to 15 significant digits, half away from zero:
// a number from 10^14 to 10^15 - 1, and what to add to the value's exponent
// for its power of ten. Zero is 0, 0.
struct fifteen_digits {
    std::uint64_t digits;
    int shift;
};

fifteen_digits to_fifteen_digits(const decimal &d)
{
    if (d.digits == 0)
        return {0, 0};
    const int n = digit_count(d.digits);
    if (n <= 15)
        return {d.digits * powers_of_ten[15 - n], -(15 - n)};
    // The tail lies below the first dropped digit, which alone decides.
    const std::uint64_t unit = powers_of_ten[n - 15];
    std::uint64_t q = d.digits / unit;
    const std::uint64_t rest = d.digits % unit;
    int shift = n - 15;
    if (rest >= unit / 2 && ++q == powers_of_ten[15]) {
        q = powers_of_ten[14];
        ++shift;
    }
    return {q, shift};
}

// Whether a x 10^a_shift and b x 10^b_shift have one power of ten, for
// exponents near or far.
bool same_power(const decimal &a, int a_shift, const decimal &b, int b_shift)
{
    if (!is_far(a) && !is_far(b))
        return a.exponent + a_shift == b.exponent + b_shift;
    return exponent_of(a) + wide(a_shift) == exponent_of(b) + wide(b_shift);
}

}  // namespace

bool same_value(const decimal &a, const decimal &b)
{
    if (a.special != nonfinite::none || b.special != nonfinite::none)
        return a.special == b.special && (a.special == nonfinite::not_a_number || a.negative == b.negative);
    if (a.digits == 0 || b.digits == 0)
        return a.digits == b.digits;
    if (a.tail_length > 0 || b.tail_length > 0)
        return a.negative == b.negative && a.digits == b.digits && same_power(a, 0, b, 0) &&
               a.tail_length == b.tail_length && std::memcmp(a.tail, b.tail, a.tail_length) == 0;
    std::uint64_t x = a.digits, y = b.digits;
    int x_shift = 0, y_shift = 0;
    for (; x % 10 == 0; ++x_shift)
        x /= 10;
    for (; y % 10 == 0; ++y_shift)
        y /= 10;
    // Without a tail, `more` is left for digits lost past the tail's room,
    // or a far exponent, which same_power has compared.
    const bool a_lost = a.more && !is_far(a), b_lost = b.more && !is_far(b);
    return a.negative == b.negative && x == y && same_power(a, x_shift, b, y_shift) && a_lost == b_lost;
}

bool matches_marker(const decimal &value, const decimal &marker)
{
    if (value.special == nonfinite::not_a_number)
        return true;
    if (value.special != nonfinite::none || marker.special != nonfinite::none)
        return value.special == marker.special && value.negative == marker.negative;
    if (value.digits == 0 || marker.digits == 0)
        return value.digits == marker.digits;
    if (value.negative != marker.negative)
        return false;
    if (!value.more && !marker.more && value.digits == marker.digits && value.exponent == marker.exponent)
        return true;
    const fifteen_digits a = to_fifteen_digits(value), b = to_fifteen_digits(marker);
    return a.digits == b.digits && same_power(value, a.shift, marker, b.shift);
}

bool whole_marker(const decimal &marker, std::int64_t &whole)
{
    if (marker.special != nonfinite::none || is_far(marker))
        return false;
    if (marker.digits == 0) {
        whole = 0;
        return true;
    }
    // A cell of at most 15 digits is its own 15-digit rounding.
    const fifteen_digits f = to_fifteen_digits(marker);
    std::uint64_t digits = f.digits;
    int exponent = marker.exponent + f.shift;
    for (; exponent < 0; ++exponent) {
        if (digits % 10 != 0)
            return false;
        digits /= 10;
    }
    for (; exponent > 0; --exponent) {
        if (digits >= powers_of_ten[17])
            return false;
        digits *= 10;
    }
    whole = marker.negative ? -std::int64_t(digits) : std::int64_t(digits);
    return true;
}

namespace {

constexpr std::uint64_t saturation = std::uint64_t(estimate_limit);

sample_value from_rounded(bool negative, std::uint64_t magnitude)
{
    sample_value s;
    const std::uint64_t shown = magnitude < saturation ? magnitude : saturation;
    s.estimate = negative ? -static_cast<long double>(shown) : static_cast<long double>(shown);
    if (negative && magnitude != 0)
        s.clamped = clamp::below;
    else if (magnitude > 65535)
        s.clamped = clamp::above;
    s.sample = s.clamped == clamp::below ? 0 : s.clamped == clamp::above ? 65535 : std::uint16_t(magnitude);
    return s;
}

sample_value far_out(bool negative) { return from_rounded(negative, saturation); }

struct u128_powers {
    u128 v[39];
};

constexpr u128_powers make_powers()
{
    u128_powers p{};
    p.v[0] = 1;
    for (int k = 1; k < 39; ++k)
        p.v[k] = p.v[k - 1] * 10;
    return p;
}

constexpr u128_powers u128_powers_of_ten = make_powers();

// 10^n for n from 0 to 38.
u128 power_of_ten(int n) { return u128_powers_of_ten.v[n]; }

// The sum when every term holds all its digits in `digits` and the terms,
// put on one power of ten, fit 38 digits: the common case, in 128 bits.
// False when they do not fit.
bool small_sum(const decimal &value, const decimal &scale, const decimal &offset, bool product_zero,
               sample_value &result)
{
    const u128 product = product_zero ? 0 : u128(value.digits) * scale.digits;
    const int product_exponent = product_zero ? offset.exponent : value.exponent + scale.exponent;
    const int e = product_exponent < offset.exponent ? product_exponent : offset.exponent;
    const int product_shift = product_exponent - e, offset_shift = offset.exponent - e;
    if (e < -38 || (product != 0 && (product_shift > 38 || product >= power_of_ten(38 - product_shift))) ||
        (offset.digits != 0 && (offset_shift > 38 || offset.digits >= power_of_ten(38 - offset_shift))))
        return false;
    const u128 a = product == 0 ? 0 : product * power_of_ten(product_shift);
    const u128 b = offset.digits == 0 ? 0 : u128(offset.digits) * power_of_ten(offset_shift);
    const bool a_negative = product != 0 && value.negative != scale.negative;
    const bool b_negative = offset.negative && offset.digits != 0;
    // sum = (negative ? -1 : 1) * magnitude, at 10^e.
    bool negative;
    u128 magnitude;
    if (a_negative == b_negative) {
        negative = a_negative;
        magnitude = a + b;
    } else if (a >= b) {
        negative = a_negative;
        magnitude = a - b;
    } else {
        negative = b_negative;
        magnitude = b - a;
    }
    u128 whole = magnitude;
    if (e < 0) {
        const u128 unit = power_of_ten(-e);
        u128 rest;
        // Most sums fit 64 bits, whose division is many times quicker.
        if ((magnitude >> 64) == 0 && (unit >> 64) == 0) {
            const std::uint64_t m = std::uint64_t(magnitude), u = std::uint64_t(unit);
            whole = m / u;
            rest = m % u;
        } else {
            whole = magnitude / unit;
            rest = magnitude % unit;
        }
        if (rest * 2 >= unit)
            ++whole;
    } else {
        for (int k = 0; k < e && whole < saturation; ++k)
            whole *= 10;
    }
    result = from_rounded(negative, whole < saturation ? std::uint64_t(whole) : saturation);
    return true;
}

// A number as its significant digits, lowest first: the sum of d[k] x
// 10^(low + k). Room for a product of two longest numbers put beside an
// offset whose digits start far below it (see general_sum).
struct digit_run {
    bool negative = false;
    int low = 0;
    int count = 0;  // 0 for zero; else d[count - 1] is not 0
    std::uint8_t d[420];
};

int top(const digit_run &r) { return r.low + r.count; }  // |r| < 10^top(r)

void expand(const decimal &v, digit_run &r)
{
    r.negative = v.negative;
    r.count = 0;
    if (v.digits == 0)
        return;
    for (int k = v.tail_length - 1; k >= 0; --k)
        r.d[r.count++] = v.tail[k];
    for (std::uint64_t x = v.digits; x != 0; x /= 10)
        r.d[r.count++] = std::uint8_t(x % 10);
    r.low = v.exponent - v.tail_length;
}

void multiply(const digit_run &a, const digit_run &b, digit_run &r)
{
    std::uint32_t sums[2 * longest_number + 1] = {};
    for (int i = 0; i < a.count; ++i)
        for (int j = 0; j < b.count; ++j)
            sums[i + j] += std::uint32_t(a.d[i]) * b.d[j];
    r.count = a.count + b.count;
    std::uint32_t carry = 0;
    for (int k = 0; k < r.count; ++k) {
        const std::uint32_t t = sums[k] + carry;
        r.d[k] = std::uint8_t(t % 10);
        carry = t / 10;
    }
    while (r.count > 0 && r.d[r.count - 1] == 0)
        --r.count;
    r.low = a.low + b.low;
    r.negative = a.negative != b.negative;
}

int digit_at(const digit_run &r, int place)
{
    const int k = place - r.low;
    return k >= 0 && k < r.count ? r.d[k] : 0;
}

// a + b, exactly; the digits of both must fit the run together.
void add(const digit_run &a, const digit_run &b, digit_run &r)
{
    const int low = a.low < b.low ? a.low : b.low;
    const int high = (top(a) > top(b) ? top(a) : top(b)) + 1;
    r.low = low;
    r.count = high - low;
    bool b_larger = false;  // in magnitude, for a difference
    if (a.negative != b.negative)
        for (int place = high - 1; place >= low; --place)
            if (digit_at(a, place) != digit_at(b, place)) {
                b_larger = digit_at(b, place) > digit_at(a, place);
                break;
            }
    const digit_run &big = b_larger ? b : a, &small = b_larger ? a : b;
    r.negative = big.negative;
    int carry = 0;
    for (int place = low; place < high; ++place) {
        int t = digit_at(big, place) + carry + (a.negative == b.negative ? digit_at(small, place)
                                                                          : -digit_at(small, place));
        carry = t >= 10 ? 1 : t < 0 ? -1 : 0;
        t -= carry * 10;
        r.d[place - low] = std::uint8_t(t);
    }
    while (r.count > 0 && r.d[r.count - 1] == 0)
        --r.count;
}

sample_value rounded(const digit_run &r)
{
    if (r.count == 0)
        return from_rounded(false, 0);
    if (top(r) > 18)
        return far_out(r.negative);
    std::uint64_t whole = 0;
    for (int place = top(r) - 1; place >= 0; --place)
        whole = whole * 10 + unsigned(digit_at(r, place));
    // Half away from zero: the first digit after the point decides.
    if (digit_at(r, -1) >= 5)
        ++whole;
    return from_rounded(r.negative, whole);
}

// For a sum whose terms have a far exponent among them: the places of the
// terms' last digits, `p_low` and `o_low`, worked out wide, put on int
// places that leave the sample as it is. A sum whose higher term lies far
// above the units is 0 or far out of range, and the other term tells which
// only when the two can cancel, their tops at most 1 apart: so both move
// down by as much, until the lower last digit of those that can cancel is
// at 10^20. A term far below the units, beyond twice near_exponent, is
// held there, still below anything that can decide the sum (see
// general_sum).
void place_far_terms(digit_run &p, const wide_integer &p_low, digit_run &o, const wide_integer &o_low)
{
    const wide_integer p_top = p_low + wide(p.count), o_top = o_low + wide(o.count);
    const bool p_higher = o.count == 0 || (p.count != 0 && !(p_top < o_top));
    const wide_integer &high_top = p_higher ? p_top : o_top, &other_top = p_higher ? o_top : p_top;
    const wide_integer &high_low = p_higher ? p_low : o_low, &other_low = p_higher ? o_low : p_low;
    const bool other = (p_higher ? o.count : p.count) != 0;
    wide_integer base = wide(0);
    if (wide(near_exponent) < high_top) {
        base = high_low;
        if (other && !(other_top < high_top - wide(1)) && other_low < base)
            base = other_low;
        base = base - wide(20);
    }
    for (digit_run *r : {&p, &o}) {
        std::int64_t place;
        if (!narrow((r == &p ? p_low : o_low) - base, 2 * std::int64_t(near_exponent), place))
            place = -2 * std::int64_t(near_exponent);
        r->low = int(place);
    }
}

// Any number of digits and any exponents. A term far below the other's
// last digit and below the first digit after the point can only move the
// sum off a tie or off zero, which one unit just below both does as well:
// that keeps the digits to a few hundred however far apart the exponents.
sample_value general_sum(const decimal &value, const decimal &scale, const decimal &offset, bool product_zero)
{
    digit_run v, s, p, o, sum;
    p.count = 0;
    if (!product_zero) {
        expand(value, v);
        expand(scale, s);
        multiply(v, s, p);
    }
    expand(offset, o);
    if (is_far(value) || is_far(scale) || is_far(offset))
        place_far_terms(p, exponent_of(value) + exponent_of(scale) - wide(value.tail_length + scale.tail_length), o,
                        exponent_of(offset) - wide(offset.tail_length));
    if (p.count == 0 || o.count == 0)
        return rounded(p.count == 0 ? o : p);
    digit_run &high = top(p) >= top(o) ? p : o, &low = top(p) >= top(o) ? o : p;
    // Both beyond 10^17 apart from a possible cancellation: out of range.
    if (top(high) >= 18 && top(low) <= top(high) - 2)
        return far_out(high.negative);
    // Both below 0.1: the sum rounds to 0.
    if (top(high) <= -1)
        return from_rounded(false, 0);
    const int guard = (high.low < -1 ? high.low : -1) - 1;
    if (top(low) <= guard) {
        low.low = guard;
        low.count = 1;
        low.d[0] = 1;
    }
    add(high, low, sum);
    return rounded(sum);
}

}  // namespace

sample_value scaled_sample(const decimal &value, const decimal &scale, const decimal &offset)
{
    if (value.special != nonfinite::none || scale.special != nonfinite::none || offset.special != nonfinite::none) {
        if (value.special == nonfinite::not_a_number || scale.special == nonfinite::not_a_number ||
            offset.special == nonfinite::not_a_number)
            return from_rounded(false, 0);
        if (value.special == nonfinite::infinity || scale.special == nonfinite::infinity)
            return far_out(value.negative != (scale.negative && (scale.digits != 0 || scale.special != nonfinite::none)));
        return far_out(offset.negative);
    }
    const bool product_zero = value.digits == 0 || scale.digits == 0;
    sample_value s;
    if (!value.more && !scale.more && !offset.more && small_sum(value, scale, offset, product_zero, s))
        return s;
    return general_sum(value, scale, offset, product_zero);
}

void format_decimal(const decimal &d, char (&text)[decimal_text_size])
{
    if (d.special != nonfinite::none) {
        std::snprintf(text, sizeof text, "%s%s", d.negative && d.special == nonfinite::infinity ? "-" : "",
                      d.special == nonfinite::infinity ? "inf" : "nan");
        return;
    }
    char digits[longest_number + 4];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(d.digits));
    int n = int(std::strlen(digits));
    for (int k = 0; k < d.tail_length && d.digits != 0; ++k)
        digits[n++] = char('0' + d.tail[k]);
    digits[n] = '\0';
    const int exponent = d.digits == 0 ? 0 : d.exponent - d.tail_length;
    const char *sign = d.negative && d.digits != 0 ? "-" : "";
    if (is_far(d)) {
        char power[wide_text_size];
        format_wide(exponent_of(d) - wide(d.tail_length), power);
        std::snprintf(text, sizeof text, "%s%se%s", sign, digits, power);
    } else if (exponent >= 0 && exponent <= 20)
        std::snprintf(text, sizeof text, "%s%s%.*s", sign, digits, exponent, "00000000000000000000");
    else if (exponent < 0 && -exponent < n)
        std::snprintf(text, sizeof text, "%s%.*s.%s", sign, n + exponent, digits, digits + n + exponent);
    else if (exponent < 0 && -exponent - n <= 20)
        std::snprintf(text, sizeof text, "%s0.%.*s%s", sign, -exponent - n, "00000000000000000000", digits);
    else
        std::snprintf(text, sizeof text, "%s%se%d", sign, digits, exponent);
}
