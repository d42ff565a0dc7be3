#include "text/value_samples.h"

#include <cmath>
#include <cstring>

#include "text/digit_words.h"
#include "common/little_endian.h"
#include "common/pixel_record.h"
#include "text/plain_blocks.h"

namespace {

// The longest cell taken; no plausible number is longer.
constexpr std::size_t longest_cell = 80;
// What the readers of a cell in place give for one that holds a point and
// a comma, where a comma may be a point: longer than any cell, so that the
// loops that stop at a cell too long stop at it too.
constexpr std::size_t mixed_cell = ~std::size_t(0);

// Whether the cell [p, p + n), which a parse took where a comma may be a
// point, goes on into the other mark: 261.61,298.49 or 2,5.0. A number
// holds one mark at most, so a second of the same kind begins the next
// cell (1,2,3 is 1,2 then ,3), as it always has; a point and a comma in
// one cell are a grid this cannot tell how to read (decimal commas, or
// points between commas), and no reading of it is taken. `next` is the
// byte after the cell, or null where the text ends.
bool holds_both_marks(const unsigned char *p, std::size_t n, const unsigned char *next)
{
    if (next == nullptr || (*next != '.' && *next != ','))
        return false;
    return std::memchr(p, *next == '.' ? ',' : '.', n) != nullptr;
}
// A cell is read in place when this many bytes are at hand (or the text
// has no more): enough for the longest cell and the two bytes after it
// that the grammar may look at ("e+").
constexpr std::ptrdiff_t in_place_room = longest_cell + 3;

// Whether c ends a cell: whitespace, or a matrix's separator (a space
// where there is none).
inline bool ends_cell(unsigned char c, unsigned char separator) { return is_space(c) || c == separator; }

bool is_one(const decimal &d) { return !d.negative && !d.more && d.digits == 1 && d.exponent == 0; }

// A whole number of at most 15 digits, as an integer.
bool small_integer(const decimal &d, std::int64_t &v)
{
    if (d.more || d.exponent < 0 || d.exponent > 6 || d.digits >= 1000000000ull)
        return false;
    std::int64_t x = std::int64_t(d.digits);
    for (int k = 0; k < d.exponent; ++k)
        x *= 10;
    v = d.negative ? -x : x;
    return true;
}

sample_value clamp_integer(std::int64_t v)
{
    if (v < 0)
        return {0, clamp::below};
    if (v > 65535)
        return {65535, clamp::above};
    return {std::uint16_t(v), clamp::none};
}

// The integer part of |d|, or `limit` when it is not below that.
std::int64_t integer_part(const decimal &d, std::int64_t limit)
{
    // Digits past the first 19 lie below 10^exponent, so they move the
    // integer part only when the exponent is negative, and then not at all.
    std::uint64_t v = d.digits;
    if (d.exponent >= 0) {
        for (int k = 0; k < d.exponent && v < std::uint64_t(limit); ++k)
            v *= 10;
    } else {
        for (int k = 0; k < -d.exponent && v != 0; ++k)
            v /= 10;
    }
    return v < std::uint64_t(limit) ? std::int64_t(v) : limit;
}

// magnitude / 10^k and its remainder, k from 1 to 12: each a division by a
// constant, which compiles to a multiplication.
std::int64_t divide_by_power(std::int64_t magnitude, int k, std::int64_t &rest)
{
    std::int64_t q;
    switch (k) {
#define QUARNEL_POWER(n, p) \
    case n: q = magnitude / p; rest = magnitude - q * p; return q;
        QUARNEL_POWER(1, 10) QUARNEL_POWER(2, 100) QUARNEL_POWER(3, 1000) QUARNEL_POWER(4, 10000)
        QUARNEL_POWER(5, 100000) QUARNEL_POWER(6, 1000000) QUARNEL_POWER(7, 10000000)
        QUARNEL_POWER(8, 100000000) QUARNEL_POWER(9, 1000000000) QUARNEL_POWER(10, 10000000000)
        QUARNEL_POWER(11, 100000000000) QUARNEL_POWER(12, 1000000000000)
#undef QUARNEL_POWER
    default: rest = 0; return magnitude;
    }
}

// The common cases without 128-bit arithmetic: scale 1, a whole offset,
// and a value with few digits; `rounded` is the sample before clamping.
// False when the cell needs the general sum.
bool quick_sample(const decimal &v, std::int64_t offset, std::int64_t &rounded)
{
    if (v.more || v.digits >= 1000000000000ull || v.exponent < -12 || v.exponent > 6)
        return false;
    std::int64_t x;
    if (v.exponent >= 0) {
        if (!small_integer(v, x))
            return false;
        rounded = x + offset;
        return true;
    }
    static const std::int64_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                          1000000000, 10000000000, 100000000000, 1000000000000};
    const int k = -v.exponent;
    // 10^(18 - k): offset x 10^k must stay below 10^18, where a value of
    // 12 digits still fits beside it; a larger offset takes the general sum.
    static const std::int64_t offset_limits[] = {
        1000000000000000000, 100000000000000000, 10000000000000000, 1000000000000000, 100000000000000,
        10000000000000,      1000000000000,      100000000000,      10000000000,      1000000000,
        100000000,           10000000,           1000000};
    if (offset >= offset_limits[k] || -offset >= offset_limits[k])
        return false;
    const std::int64_t total = (v.negative ? -std::int64_t(v.digits) : std::int64_t(v.digits)) + offset * powers[k];
    const std::int64_t magnitude = total < 0 ? -total : total;
    std::int64_t rest;
    std::int64_t whole = divide_by_power(magnitude, k, rest);
    if (rest * 2 >= powers[k])
        ++whole;
    rounded = total < 0 ? -whole : whole;
    return true;
}

void note_range(value_report &r, std::int64_t rounded)
{
    if (!r.any_value || rounded < r.lowest)
        r.lowest = rounded;
    if (!r.any_value || rounded > r.highest)
        r.highest = rounded;
    r.any_value = true;
}

// Counts a sample before clamping in the report. The cell holds no line
// feed, so the line it stands on is that of `after`, the byte after it;
// that, and the cell as `value_of()` gives it, are asked only for the first
// clamped value, since counting lines for every cell would cost more than
// reading them.
template <class ValueOf>
inline std::uint16_t counted_sample(sample_value s, std::int64_t rounded, value_report &report,
                                    const byte_input &in, const unsigned char *after, ValueOf value_of)
{
    note_range(report, rounded);
    if (s.clamped != clamp::none) {
        if (report.below == 0 && report.above == 0) {
            report.first_clamped_line = line_at(in, after);
            report.first_clamped = value_of();
        }
        ++(s.clamped == clamp::below ? report.below : report.above);
    }
    return s.sample;
}

// Turns a number cell into its sample, noting what the report needs.
inline std::uint16_t sample_of(const decimal &value, const value_cells &cells, value_report &report,
                               const byte_input &in, const unsigned char *after)
{
    if (is_void(value, cells.rules)) {
        ++report.voids;
        return cells.rules.void_sample;
    }
    sample_value s;
    std::int64_t rounded;
    if (cells.quick && quick_sample(value, cells.whole_offset, rounded)) {
        s = clamp_integer(rounded);
        // The report's ends are those of exact samples of values already
        // placed, so only a value at one of them can be a new end; after an
        // inf cell, whose sample is the limit, every value is placed.
        if (!report.any_value || report.values.infinite || rounded <= report.lowest || rounded >= report.highest)
            note_value(report.values, value);
    } else {
        s = scaled_sample(value, cells.rules.scale, cells.rules.offset);
        // A sample in range is its own rounded sum, which spares most cells
        // the conversion from long double.
        const long double e = s.estimate;
        rounded = s.clamped == clamp::none ? std::int64_t(s.sample)
                  : e < -1e15L           ? std::int64_t(-1e15)
                  : e > 1e15L            ? std::int64_t(1e15)
                                         : std::llround(e);
        note_sampled_value(report.values, value, rounded);
    }
    return counted_sample(s, rounded, report, in, after, [&] { return value; });
}

// A whole cell of fewer than 10 digits, with the quick arithmetic: the
// same as sample_of for the same cell, without building its decimal. Its
// void test is the marker's whole number (see whole_marker), the same rule
// for such cells.
inline std::uint16_t sample_of_whole(std::int64_t whole, bool negative, const value_cells &cells,
                                     value_report &report, const byte_input &in, const unsigned char *after)
{
    if (cells.has_whole_void && whole == cells.whole_void) {
        ++report.voids;
        return cells.rules.void_sample;
    }
    const std::int64_t rounded = whole + cells.whole_offset;
    note_whole_value(report.values, whole);
    return counted_sample(clamp_integer(rounded), rounded, report, in, after, [&] {
        return decimal{negative, std::uint64_t(whole < 0 ? -whole : whole), 0, false};
    });
}

// The common cell of elevation grids, a whole number of fewer than 10
// digits followed by whitespace (or the separator), read without the
// general parser; false,
// with nothing taken, for anything else (a point or a decimal comma
// included). What it gives is what the parser
// gives for the same cell.
inline bool take_whole_cell(const unsigned char *&p, const unsigned char *end, std::int64_t &whole, bool &negative,
                            unsigned char separator)
{
    const unsigned char *q = p;
    negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    std::uint64_t v = 0;
    const std::uint64_t word = end - q > 8 ? load_le64(q) - 0x3030303030303030ull : 0;
    const std::uint64_t flags = end - q > 8 ? non_digit_flags(word) : 0;
    if (flags != 0) {
        // Up to 7 digits from one word: no loop whose length varies from
        // cell to cell, which a long decimal's integer part, met here
        // first, would make the branches guess wrong.
        const unsigned n = count_trailing_zeros(flags) >> 3;
        if (n == 0 || !ends_cell(q[n], separator))
            return false;
        v = fold_digits(word << (64 - 8 * n));
        q += n;
    } else {
        const unsigned char *const digits = q;
        const unsigned char *const most = end - q > 9 ? q + 9 : end;
        while (q < most && is_digit(*q))
            v = v * 10 + unsigned(*q++ - '0');
        if (q == digits || q == end || !ends_cell(*q, separator))
            return false;
    }
    whole = negative ? -std::int64_t(v) : std::int64_t(v);
    p = q;
    return true;
}

// Below this, a cell's integer part is taken here: the void screen's
// reasoning holds.
constexpr std::int64_t point_cell_limit = 1000000000000;  // 10^12

// Whether a cell of digits and a point is surely not a void, from its sign,
// whether it is zero and its integer part (below point_cell_limit) alone;
// false when only the full test can tell. Two numbers that agree to 15
// significant digits, both below 10^13, differ by less than 1, so their
// integer parts by at most 1; a cell below 10^12 never rounds up to a
// marker of 10^13 or more.
inline bool surely_not_void(bool negative, bool nonzero, std::int64_t whole, const value_cells &cells)
{
    const value_cells::marker_screen &m = cells.screen;
    if (!m.numeric)
        return true;
    if (!nonzero || m.zero)
        return nonzero != !m.zero;
    if (negative != m.negative)
        return true;
    return m.whole >= 10 * point_cell_limit || whole + 2 <= m.whole || whole >= m.whole + 2;
}

// A cell of at most 19 digits with at most one point and no exponent,
// followed by whitespace or the separator, its integer part below point_cell_limit: its
// digits as one integer, for the sum of mantissa_sum.h under any scale.
struct mantissa_cell {
    bool negative;
    std::uint64_t digits;
    int fraction;        // how many of them follow the point
    std::int64_t whole;  // the integer part, for the void screen
};

// The most digits a mantissa holds, so that it stays below 10^19.
constexpr int mantissa_digits = 19;

// Takes the run of digits at q into v, eight at a time where the text
// allows, adding them to `count`; null when the count would pass
// mantissa_digits.
inline const unsigned char *take_digit_run(const unsigned char *q, const unsigned char *end, std::uint64_t &v,
                                           int &count)
{
    while (end - q >= 8) {
        const std::uint64_t digits = load_le64(q) - 0x3030303030303030ull;
        const std::uint64_t flags = non_digit_flags(digits);
        const int n = flags == 0 ? 8 : int(count_trailing_zeros(flags) >> 3);
        if (n == 0)
            return q;
        if ((count += n) > mantissa_digits)
            return nullptr;
        v = v * powers_of_ten[n] + fold_digits(digits << (64 - 8 * n));
        q += n;
        if (n < 8)
            return q;
    }
    for (; q < end && is_digit(*q); ++q) {
        if (++count > mantissa_digits)
            return nullptr;
        v = v * 10 + unsigned(*q - '0');
    }
    return q;
}

// Reads such a cell at p into c and returns the byte after it; null, with
// nothing taken, for anything else (which the general parser reads).
inline const unsigned char *take_mantissa_cell(const unsigned char *p, const unsigned char *end, mantissa_cell &c,
                                               unsigned char separator)
{
    const unsigned char *q = p;
    c.negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    const unsigned char *const digits = q;
    std::uint64_t v = 0;
    int count = 0;
    q = take_digit_run(q, end, v, count);
    if (q == nullptr || v >= std::uint64_t(point_cell_limit))
        return nullptr;
    c.whole = std::int64_t(v);
    const bool whole_digits = q != digits;
    const int before_point = count;
    if (q < end && *q == '.') {
        const unsigned char *const fraction = ++q;
        q = take_digit_run(q, end, v, count);
        if (q == nullptr || (!whole_digits && q == fraction))
            return nullptr;
    } else if (!whole_digits) {
        return nullptr;
    }
    if (q == end || !ends_cell(*q, separator))
        return nullptr;
    c.digits = v;
    c.fraction = count - before_point;
    return q;
}

std::size_t take_decimal_cell(const unsigned char *p, const unsigned char *end, value_cells &cells,
                              value_report &report, const byte_input &in, std::uint16_t &sample);

// Reads the cell at p, with every byte the grammar may look at in
// [p, end), into its sample: its length, 0 when p does not start a number
// (or more than longest_cell when it is too long, mixed_cell when it holds
// a point and a comma), with nothing counted.
inline std::size_t take_cell(const unsigned char *p, const unsigned char *end, value_cells &cells,
                             value_report &report, const byte_input &in, std::uint16_t &sample)
{
    const unsigned char *q = p;
    std::int64_t whole;
    bool negative;
    if (cells.quick && take_whole_cell(q, end, whole, negative, cells.rules.separator)) {
        sample = sample_of_whole(whole, negative, cells, report, in, q);
        return std::size_t(q - p);
    }
    return take_decimal_cell(p, end, cells, report, in, sample);
}

// The same for any other cell: kept out of line, so that the loop around
// whole cells stays small enough to be compiled into its caller.
std::size_t take_decimal_cell(const unsigned char *p, const unsigned char *end, value_cells &cells,
                              value_report &report, const byte_input &in, std::uint16_t &sample)
{
    const unsigned char *q;
    mantissa_cell m;
    std::uint16_t in_range;
    if (cells.mantissa_quick && (q = take_mantissa_cell(p, end, m, cells.rules.separator)) != nullptr &&
        surely_not_void(m.negative, m.digits != 0, m.whole, cells) &&
        mantissa_sample(m.digits, m.negative, m.fraction, cells.mantissa, in_range)) {
        const auto value_of = [&] {
            decimal value;
            parse_decimal(p, q, value);
            return value;
        };
        note_finite_sample(report.values, in_range, value_of);
        sample = counted_sample(sample_value{in_range, clamp::none}, in_range, report, in, q, value_of);
        return std::size_t(q - p);
    }
    decimal value;
    const std::size_t taken = parse_decimal(p, end, value, cells.rules.decimal_comma);
    if (cells.rules.decimal_comma && taken > 0 && taken <= longest_cell &&
        holds_both_marks(p, taken, p + taken < end ? p + taken : nullptr))
        return mixed_cell;
    if (taken > 0 && taken <= longest_cell)
        sample = sample_of(value, cells, report, in, p + taken);
    return taken;
}

// Room for a gathered cell and the completion tried after it.
constexpr std::size_t gather_room = in_place_room + 16;

// Whether byte c continues the cell begun by copy[0, n): the grammar's own
// answer, asked of the parser with a completion after c. Every beginning of
// a number that can still become one ends complete after one of these: a
// digit ("-", ".", "1e", "1e+"), a closing parenthesis ("nan(x"), nothing,
// or the rest of a word ("n", "inf", "infin").
bool continues_cell(unsigned char (&copy)[gather_room], std::size_t n, unsigned char c, bool comma_point)
{
    static const char *const completions[] = {"0", "", ")", "an", "n", "nf", "f", "nfinity", "finity", "inity",
                                              "nity", "ity", "ty", "y"};
    copy[n] = c;
    for (const char *rest : completions) {
        const std::size_t k = std::strlen(rest);
        std::memcpy(copy + n + 1, rest, k);
        decimal ignored;
        if (parse_decimal(copy, copy + n + 1 + k, ignored, comma_point) > n)
            return true;
    }
    return false;
}

}  // namespace

void merge_tally(value_report &into, const value_report &from, std::uint64_t lines_before)
{
    if (from.any_value) {
        if (!into.any_value || from.lowest < into.lowest)
            into.lowest = from.lowest;
        if (!into.any_value || from.highest > into.highest)
            into.highest = from.highest;
        into.any_value = true;
    }
    if (into.below + into.above == 0 && from.below + from.above > 0) {
        into.first_clamped_line = from.first_clamped_line + lines_before;
        into.first_clamped = from.first_clamped;
    }
    merge_ranges(into.values, from.values);
    into.below += from.below;
    into.above += from.above;
    into.voids += from.voids;
}

value_cells::value_cells(const value_rules &r) : rules(r)
{
    quick = is_one(rules.scale) && small_integer(rules.offset, whole_offset);
    has_whole_void = rules.has_void_marker && whole_marker(rules.void_marker, whole_void);
    mantissa_quick = make_mantissa_scaling(rules.scale, rules.offset, mantissa);
    const decimal &marker = rules.void_marker;
    screen.numeric = rules.has_void_marker && marker.special == nonfinite::none;
    screen.zero = marker.digits == 0;
    screen.negative = marker.negative;
    screen.whole = integer_part(marker, 10 * point_cell_limit);
    if (quick) {
        // A cell the spans read has at most 7 digits.
        constexpr std::int64_t widest_cell = 9999999;
        const auto held = [](std::int64_t v) {
            return std::int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
        };
        whole_rules.offset = std::int32_t(std::uint32_t(std::uint64_t(whole_offset)));
        whole_rules.lowest_kept = held(-whole_offset);
        whole_rules.highest_kept = held(65535 - whole_offset);
        whole_rules.void_cell = has_whole_void && whole_void >= -widest_cell && whole_void <= widest_cell
                                    ? std::int32_t(whole_void)
                                    : INT32_MIN;
        whole_rules.void_sample = rules.void_sample;
    }
}

namespace {

// Adds what the spans' cells did to the report, as sample_of_whole would
// have for each.
void add_whole_sums(value_report &tally, const whole_cell_sums &sums, std::int64_t offset)
{
    tally.voids += sums.voids;
    tally.below += sums.below;
    tally.above += sums.above;
    if (sums.lowest <= sums.highest) {
        note_range(tally, sums.lowest + offset);
        note_range(tally, sums.highest + offset);
        note_whole_value(tally.values, sums.lowest);
        note_whole_value(tally.values, sums.highest);
    }
}

}  // namespace

// Out of the loop of convert_run, whose registers a call there would cost.
__attribute__((noinline)) value_cells::spans_taken value_cells::whole_spans(const unsigned char *p,
                                                                          const unsigned char *end, unsigned char *o,
                                                                          const unsigned char *o_end,
                                                                          value_report &tally)
{
    whole_rules.clamped_before = tally.below + tally.above != 0;
    whole_cell_sums sums;
    if (convert_whole_spans(p, end, o, o_end, whole_rules, sums, cpu) != 0)
        add_whole_sums(tally, sums, whole_offset);
    return {p, o};
}

std::uint64_t value_cells::convert_run(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample)
{
    if (has_stray)
        return 0;
    // The text and the pixels through locals: a pixel's bytes may alias
    // anything, so the positions in the structs would be read again after
    // every store.
    const unsigned char *p = in.pos;
    const unsigned char *const end = in.end;
    const bool whole_text = in.at_end;
    unsigned char *const o_start = out.pos;
    const std::uint64_t room = std::uint64_t(out.limit - o_start) / pixel_size;
    unsigned char *const o_end = o_start + (count < room ? count : room) * pixel_size;
    unsigned char *o = o_start;
    // The report and the last sample as locals too, for the same reason.
    value_report tally = counted;
    std::uint16_t last = sample;
    // One cell at a time: false, with nothing taken, where the reads here
    // stop.
    const auto take_one = [&] {
        while (p < end && is_space(*p))
            ++p;
        if (p == end || (end - p < in_place_room && !whole_text))
            return false;
        const std::size_t taken = take_cell(p, end, *this, tally, in, last);
        if (taken == 0 || taken > longest_cell)
            return false;
        p += taken;
        store_pixel(o, last);
        o += pixel_size;
        return true;
    };
    bool going = true;
    if (quick && has_span_kernel(cpu)) {
        // The quick route's whole cells go to the spans block by block,
        // tried each time the cells one at a time have passed `spans_at`,
        // just past a cell. Blocks of cells that are not all whole
        // (decimals) the spans turn down: after a block turned down they
        // are tried again only after ever more blocks' worth of cells, and
        // after 64 blocks' worth not again in this call, whose loop below
        // then has nothing of theirs in its way.
        std::ptrdiff_t between_spans = block;
        const unsigned char *spans_at = end - p > between_spans ? p + between_spans : end;
        while (going && between_spans <= 64 * block && o < o_end) {
            going = take_one();
            if (!going || p < spans_at || o == o_end)
                continue;
            const spans_taken t = whole_spans(p, end, o, o_end, tally);
            if (t.o != o) {
                p = t.p;
                o = t.o;
                last = std::uint16_t(o[-2] | o[-1] << 8);  // 00, the low byte, the high byte
                between_spans = block;
            } else {
                between_spans *= 2;
            }
            spans_at = end - p > between_spans ? p + between_spans : end;
        }
    }
    while (going && o < o_end)
        going = take_one();
    in.pos = p;
    out.pos = o;
    counted = tally;
    sample = last;
    return std::uint64_t(o - o_start) / pixel_size;
}

std::uint64_t value_cells::convert_matrix_run(byte_input &in, byte_output &out, std::uint64_t count,
                                              std::uint16_t &sample, const matrix_shape &m, row_place &place,
                                              value_report &report)
{
    if (has_stray)
        return 0;
    const unsigned char *const end = in.end;
    const unsigned char *const quick_end = in.at_end ? end : end - in.pos > in_place_room ? end - in_place_room : in.pos;
    // The report through a local, as in convert_run.
    value_report tally = report;
    const std::uint64_t n = convert_matrix_cells(in, out, count, sample, m, place, quick_end,
                                                 [&](const unsigned char *p, std::uint16_t &cell) -> std::size_t {
                                                     const std::size_t taken = take_cell(p, end, *this, tally, in, cell);
                                                     return taken <= longest_cell ? taken : 0;
                                                 });
    report = tally;
    return n;
}

read_result value_cells::read(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte)
{
    return read_into(in, sample, stray_byte, counted);
}

read_result value_cells::read_into(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte,
                                   value_report &report)
{
    if (has_stray) {
        stray_byte = stray;
        return read_result::stray;
    }
    skip_whitespace(in);
    if (!has_byte(in))
        return read_result::end;
    // A GRASS void, which the quick loops leave here: it is one byte, and
    // the next cell starts right after it.
    if (*in.pos == '*' && rules.star_voids) {
        ++in.pos;
        ++report.voids;
        sample = rules.void_sample;
        return read_result::ok;
    }
    if (in.end - in.pos >= in_place_room || in.at_end) {
        std::uint16_t taken_sample = 0;
        const std::size_t taken = take_cell(in.pos, in.end, *this, report, in, taken_sample);
        if (taken == mixed_cell)
            return read_result::mixed_points;
        if (taken > longest_cell)
            return read_result::too_long;
        if (taken == 0 && (*in.pos == '+' || *in.pos == '-')) {
            ++in.pos;  // a sign stays consumed, whatever follows it
            return read_result::sign_alone;
        }
        if (taken == 0) {
            stray_byte = *in.pos;
            return read_result::stray;
        }
        in.pos += taken;
        sample = taken_sample;
        return read_result::ok;
    }
    // Near the edge of the bytes at hand, the cell is gathered across it,
    // a byte at a time, as far as the grammar can still go on. A byte taken
    // only to see the cell end (the "e" of "1e", the "." of "-.") cannot
    // start a number, so it is kept as the stray byte of the next read.
    unsigned char copy[gather_room];
    std::size_t n = 0;
    decimal value;
    while (has_byte(in) && continues_cell(copy, n, *in.pos, rules.decimal_comma)) {
        if (n == longest_cell + 1)
            return read_result::too_long;
        copy[n++] = *in.pos++;
    }
    const std::size_t taken = parse_decimal(copy, copy + n, value, rules.decimal_comma);
    if (taken > longest_cell)
        return read_result::too_long;
    if (taken == 0 && n == 0) {
        stray_byte = *in.pos;
        return read_result::stray;
    }
    const std::size_t used = taken > 0 ? taken : copy[0] == '+' || copy[0] == '-' ? 1 : 0;
    if (used < n) {
        has_stray = true;
        stray = copy[used];
    }
    if (taken == 0 && used == 0) {
        stray_byte = stray;
        return read_result::stray;
    }
    if (taken == 0)
        return read_result::sign_alone;
    if (rules.decimal_comma && taken == n && holds_both_marks(copy, n, has_byte(in) ? in.pos : nullptr))
        return read_result::mixed_points;
    sample = sample_of(value, *this, report, in, in.pos);
    return read_result::ok;
}
