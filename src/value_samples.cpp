#include "value_samples.h"

#include <cmath>
#include <cstring>

#include "sample_reader.h"
#include "tga_writer.h"

namespace {

// A cell is parsed in place when this many bytes are at hand, else copied
// first; no plausible number is longer.
constexpr std::size_t longest_cell = 80;
constexpr std::uint64_t cells_per_step = std::uint64_t(1) << 12;

enum class cell_kind : std::uint8_t { number, sign_alone, stray, too_long, end };

struct cell {
    cell_kind kind = cell_kind::end;
    decimal value;
    unsigned char stray = 0;
    std::uint64_t line = 0;
};

bool ends_a_number(const unsigned char *p, const unsigned char *end) { return p == end || is_space(*p); }

// Reads one cell. A cell holds no line feed, so the line it stands on is
// current_line(in) after it is read, which the caller asks only when a
// message needs it: counting lines for every cell would cost more than
// reading them.
cell read_cell(byte_input &in)
{
    cell c;
    skip_whitespace(in);
    if (!has_byte(in))
        return c;
    // A cell longer than longest_cell is turned down whole, wherever it
    // stands: read in place, it could run past the bytes at hand, and
    // gathered, past the copy. In place means more than a cell's worth at
    // hand, so that a cell that fits ends within them.
    unsigned char copy[longest_cell];
    const unsigned char *p = in.pos, *end = in.end;
    const bool in_place = std::size_t(in.end - in.pos) > longest_cell;
    if (!in_place) {
        // Gathered across the buffer's edge.
        std::size_t n = 0;
        while (n < longest_cell && has_byte(in) && !is_space(*in.pos))
            copy[n++] = *in.pos++;
        if (n == longest_cell && has_byte(in) && !is_space(*in.pos)) {
            c.kind = cell_kind::too_long;
            return c;
        }
        p = copy;
        end = copy + n;
    }
    const std::size_t taken = parse_decimal(p, end, c.value);
    if (in_place && taken > longest_cell) {
        c.kind = cell_kind::too_long;
        return c;
    }
    if (taken > 0 && ends_a_number(p + taken, end)) {
        c.kind = cell_kind::number;
        if (in_place)
            in.pos += taken;
        return c;
    }
    if (taken == 0 && (*p == '+' || *p == '-') && ends_a_number(p + 1, end)) {
        c.kind = cell_kind::sign_alone;
        if (in_place)
            ++in.pos;
        return c;
    }
    if (in_place) {
        std::size_t length = taken;
        while (length <= longest_cell && !is_space(p[length]))
            ++length;
        if (length > longest_cell) {
            c.kind = cell_kind::too_long;
            return c;
        }
    }
    c.kind = cell_kind::stray;
    c.stray = p[taken];
    return c;
}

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

void note_fault(input_fault &f, const cell &c, std::uint64_t sample, std::uint64_t filled)
{
    if (f.substituted == 0)
        f.first_substituted = sample;
    f.substituted += filled;
    if (f.kind != fault_kind::none)
        return;
    f.kind = c.kind == cell_kind::end        ? fault_kind::end
             : c.kind == cell_kind::stray    ? fault_kind::stray
             : c.kind == cell_kind::too_long ? fault_kind::too_long
                                             : fault_kind::sign_alone;
    f.place = fault_place::samples;
    f.sample = sample;
    f.line = c.kind == cell_kind::end ? 0 : c.line;
    f.byte = c.stray;
}


// Turns a number cell into its sample, noting what the report needs; the
// line of a first clamped value is asked of `line_of` only then.
template <class LineOf>
std::uint16_t sample_of(const decimal &value, const value_rules &rules, const value_arithmetic &how,
                        value_report &report, LineOf line_of)
{
    if (rules.has_void_marker && matches_marker(value, rules.void_marker)) {
        ++report.voids;
        return rules.void_sample;
    }
    sample_value s;
    std::int64_t rounded;
    if (how.quick && quick_sample(value, how.whole_offset, rounded)) {
        s = clamp_integer(rounded);
    } else {
        s = scaled_sample(value, rules.scale, rules.offset);
        const long double e = s.estimate;
        rounded = e < -1e15L ? std::int64_t(-1e15) : e > 1e15L ? std::int64_t(1e15) : std::llround(e);
    }
    note_range(report, rounded);
    if (s.clamped != clamp::none) {
        if (report.below == 0 && report.above == 0) {
            report.first_clamped_line = line_of();
            report.first_clamped = value;
        }
        ++(s.clamped == clamp::below ? report.below : report.above);
    }
    return s.sample;
}

}  // namespace

value_arithmetic arithmetic_for(const value_rules &rules)
{
    value_arithmetic how;
    how.quick = is_one(rules.scale) && small_integer(rules.offset, how.whole_offset);
    how.void_is_whole = rules.has_void_marker && whole_marker(rules.void_marker, how.whole_void);
    return how;
}

void merge_reports(value_report &into, const value_report &from)
{
    if (from.any_value) {
        if (!into.any_value || from.lowest < into.lowest)
            into.lowest = from.lowest;
        if (!into.any_value || from.highest > into.highest)
            into.highest = from.highest;
        into.any_value = true;
    }
    if (into.below + into.above == 0 && from.below + from.above > 0) {
        into.first_clamped_line = from.first_clamped_line;
        into.first_clamped = from.first_clamped;
    }
    into.below += from.below;
    into.above += from.above;
    into.voids += from.voids;
}

namespace {

// The common cell of elevation grids, a whole number of fewer than 10
// digits followed by whitespace, read without the general parser; false,
// with nothing taken, for anything else, which the general reading takes.
// What it gives is what that reading gives for the same cell.
bool take_whole_cell(const unsigned char *&p, const unsigned char *end, std::int64_t &value, bool &negative)
{
    const unsigned char *q = p;
    negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    const unsigned char *const digits = q;
    std::uint64_t v = 0;
    while (q < end && is_digit(*q) && q - digits < 9)
        v = v * 10 + unsigned(*q++ - '0');
    if (q == digits || q == end || !is_space(*q))
        return false;
    value = negative ? -std::int64_t(v) : std::int64_t(v);
    p = q;
    return true;
}

// The same turning of a whole value into a sample as sample_of, for the
// quick arithmetic.
std::uint16_t sample_of_whole(std::int64_t value, bool negative, const value_rules &rules,
                              const value_arithmetic &how, value_report &report, std::uint64_t (*line_of)(const void *),
                              const void *where)
{
    if (how.void_is_whole && value == how.whole_void) {
        ++report.voids;
        return rules.void_sample;
    }
    const std::int64_t rounded = value + how.whole_offset;
    note_range(report, rounded);
    const sample_value s = clamp_integer(rounded);
    if (s.clamped != clamp::none) {
        if (report.below == 0 && report.above == 0) {
            report.first_clamped_line = line_of(where);
            report.first_clamped = decimal{negative, std::uint64_t(value < 0 ? -value : value), 0, false};
        }
        ++(s.clamped == clamp::below ? report.below : report.above);
    }
    return s.sample;
}

struct chunk_place {
    const unsigned char *text;
    const byte_input *in;
};

std::uint64_t line_in_chunk(const void *where)
{
    const chunk_place &at = *static_cast<const chunk_place *>(where);
    return count_line_feeds(at.text, at.in->pos);
}

}  // namespace

chunk_pixels convert_value_chunk(const unsigned char *text, std::size_t length, unsigned char *pixels,
                                 const value_rules &rules, const value_arithmetic &how, value_report &report)
{
    chunk_pixels result;
    report = value_report{};
    if (std::memchr(text, 0x1A, length) != nullptr)
        return result;
    byte_input in;
    view_bytes(in, text, length);
    unsigned char *o = pixels;
    const chunk_place place{text, &in};
    // A void marker that is not a whole number never equals a whole cell,
    // so the quick reading needs only the quick arithmetic.
    const bool whole_cells = how.quick;
    for (;;) {
        skip_whitespace(in);
        std::int64_t whole;
        bool negative;
        if (whole_cells && in.pos < in.end && take_whole_cell(in.pos, in.end, whole, negative)) {
            const std::uint16_t sample = sample_of_whole(whole, negative, rules, how, report, line_in_chunk, &place);
            o[0] = 0;
            o[1] = std::uint8_t(sample & 0xFF);
            o[2] = std::uint8_t(sample >> 8);
            o += pixel_size;
            ++result.samples;
            continue;
        }
        const cell c = read_cell(in);
        if (c.kind == cell_kind::end)
            break;
        if (c.kind != cell_kind::number)
            return result;
        // The first clamped value's line, counted from the chunk's start:
        // the caller adds the lines before it.
        const std::uint16_t sample =
            sample_of(c.value, rules, how, report, [&] { return count_line_feeds(text, in.pos); });
        o[0] = 0;
        o[1] = std::uint8_t(sample & 0xFF);
        o[2] = std::uint8_t(sample >> 8);
        o += pixel_size;
        ++result.samples;
    }
    result.bytes = std::size_t(o - pixels);
    result.taken = true;
    return result;
}

void convert_values(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                    const value_rules &rules, value_report &report, input_fault &fault,
                    const progress_hook *progress)
{
    convert_values_from(in, out, rows, columns, sample_position{}, rules, report, fault, progress);
}

void convert_values_from(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                         sample_position at, const value_rules &rules, value_report &report, input_fault &fault,
                         const progress_hook *progress)
{
    const std::uint64_t total = std::uint64_t(rows) * columns;
    const value_arithmetic how = arithmetic_for(rules);
    std::uint16_t sample = at.sample;
    std::uint64_t done = at.done;
    report_progress(progress, done, total, out);
    while (done < total && out.error == 0) {
        cell c = read_cell(in);
        if (c.kind != cell_kind::number && c.kind != cell_kind::end && fault.kind == fault_kind::none)
            c.line = current_line(in);
        if (c.kind == cell_kind::sign_alone) {
            note_fault(fault, c, done + 1, 1);
        } else if (c.kind != cell_kind::number) {
            // The end, or a byte every later read stops at: the rest repeat.
            note_fault(fault, c, done + 1, total - done);
            if (in.error != 0)
                return;
            write_repeated_pixels(out, sample, total - done);
            done = total;
            break;
        } else {
            sample = sample_of(c.value, rules, how, report, [&] { return current_line(in); });
        }
        write_pixel(out, sample);
        if (++done % cells_per_step == 0)
            report_progress(progress, done, total, out);
    }
    report_progress(progress, done, total, out);
}
