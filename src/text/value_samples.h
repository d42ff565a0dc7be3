#pragma once
// The cells of value mode: each a decimal number, turned into a sample as
// value x scale + offset, rounded half away from zero and clamped to 0 to
// 65535, or a void: a cell equal to the void marker, which becomes the void
// sample as it is.
//
// A cell is read as the plain reader reads a number (see sample_reader.h):
// whitespace is skipped, then an optional sign directly followed by the
// decimal grammar (see decimal_value.h); the cell ends at the first byte
// that cannot continue it, and the next read starts there. So "5+1" is 5
// and then 1, "1,2" is 1 and then a stray ','; but in a grid with a header,
// where a comma may be the decimal point (see decimal_comma), "1,2" is 1.2
// and "1,2,3" is 1.2 and then .3, while a cell that goes on from one mark
// into the other ("1.5,2", "2,5.0") is read as neither and stops every
// later read (read_result::mixed_points). A sign alone is used up by
// one read; a byte that cannot start a number stays unread and stops every
// later read; nothing after the last cell needed is read. A cell of more
// than 80 bytes also stops every later read (read_result::too_long). In a
// GRASS grid (star_voids), a * is a void cell of its own, which ends there.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "common/cpu_features.h"
#include "decimal/decimal_value.h"
#include "decimal/mantissa_sum.h"
#include "text/matrix_rows.h"
#include "text/plain_samples.h"
#include "text/sample_reader.h"
#include "decimal/value_range.h"

struct value_rules {
    decimal scale{false, 1, 0, false};  // 1 unless --scale
    decimal offset;                     // 0 unless --offset
    bool has_void_marker = false;
    decimal void_marker;
    std::uint16_t void_sample = 0;
    // A comma in a cell may be its decimal point: so in grids with a
    // header, as some locales write them, never in plain texts, where a
    // comma has always been a stray byte.
    bool decimal_comma = false;
    // A cell of * alone is a void, as GRASS writes them.
    bool star_voids = false;
    // A byte that ends a cell as whitespace does: a matrix's separator, or
    // a space where there is none.
    unsigned char separator = ' ';
};

/// Whether a cell is a void: the one test, on every path and thread.
inline bool is_void(const decimal &value, const value_rules &rules)
{
    if (!rules.has_void_marker)
        return false;
    // Two numbers of opposite sign, neither zero, are never the same: this
    // settles most cells of a grid whose marker is negative at the cost of
    // a compare, where the full test costs a call and divisions.
    const decimal &marker = rules.void_marker;
    if (value.negative != marker.negative && value.digits != 0 && marker.digits != 0)
        return false;
    return matches_marker(value, marker);
}

/// What the values did: how many were clamped at each end and the first of
/// them (as written, and the line it stands on), how many voids, the
/// lowest and highest sample they gave before clamping, for suggesting an
/// offset, and the lowest and highest value, for suggesting a scale.
struct value_report {
    std::uint64_t below = 0, above = 0, voids = 0;
    std::uint64_t first_clamped_line = 0;
    decimal first_clamped;
    bool any_value = false;
    std::int64_t lowest = 0, highest = 0;
    value_range values;
};

/// Adds the report of cells read after those of `into`, whose lines were
/// counted from a place `lines_before` line feeds further on.
void merge_tally(value_report &into, const value_report &from, std::uint64_t lines_before);

/// The value cell reader, for the one driver and the chunk kernel (see
/// conversion.h): the rules, the arithmetic they call for, and the report of
/// the cells it has read so far.
struct value_cells {
    using tally = value_report;
    /// A chunk's report covers every cell in it, so a chunk that runs past
    /// the grid's end must be read by the exact driver instead.
    static constexpr bool counts_cells = true;
    /// A stray byte may have been taken to see a cell end there (see
    /// has_stray), so what follows in.pos is not what follows it.
    static constexpr bool stray_unread = false;

    explicit value_cells(const value_rules &r);

    value_rules rules;
    bool quick = false;  // scale 1 and a whole offset: 64-bit sums suffice
    std::int64_t whole_offset = 0;
    // The whole number a whole cell must be to be a void, when there is one
    // (see whole_marker): the same rule as is_void, for those cells.
    bool has_whole_void = false;
    std::int64_t whole_void = 0;
    // A short scale and offset: a cell of digits and a point is then
    // summed from its digits as one integer (see mantissa_sum.h).
    bool mantissa_quick = false;
    mantissa_scaling mantissa;
    // The kernels of the plain reader's fast path, the run's choice: where
    // they read spans, the quick route's whole cells are read by them too.
    cpu_features cpu = built_in_features();
    whole_cell_rules whole_rules{};
    // What a point cell's integer part must be near to be a void.
    struct marker_screen {
        bool numeric = false;  // a finite marker
        bool zero = false;
        bool negative = false;
        std::int64_t whole = 0;  // the marker's integer part, at most 10^13
    } screen;
    value_report counted;
    // A byte the last read had to take to see that a cell had ended there
    // ("1e" before a space, "-." before a space), which cannot start a
    // number: the next read stops at it, as at any stray byte.
    bool has_stray = false;
    unsigned char stray = 0;

    /// Converts up to `count` cells while they are numbers and enough bytes
    /// are at hand to read each in place, writing their pixels; stops before
    /// anything else, which `read` takes. Returns the cells converted, and
    /// leaves the last sample in `sample`.
    std::uint64_t convert_run(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample);

    /// Where the spans leave the text and the records.
    struct spans_taken {
        const unsigned char *p;
        unsigned char *o;
    };
    /// The whole cells from p that the spans take (see convert_whole_spans),
    /// their report added to `tally`.
    spans_taken whole_spans(const unsigned char *p, const unsigned char *end, unsigned char *o,
                            const unsigned char *o_end, value_report &tally);

    /// Reads one cell, refilling as needed; on ok, `sample` is its sample,
    /// else it is left as it was, and at a stray byte `stray_byte` is it.
    read_result read(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte);

    /// Steps over the whitespace before the next cell; true when the bytes
    /// at hand end there (the chunk kernel's question).
    bool skip_gap(byte_input &in)
    {
        skip_whitespace(in);
        return in.pos == in.end;
    }

    /// The grid's samples once a read failed with `r`: the header's or the
    /// dimensions' own, however the text went on.
    std::uint64_t grid_total(byte_input &, read_result, std::uint64_t total, std::uint64_t) { return total; }

    // As the cells of a matrix (matrix_cells.h), which keeps the report
    // itself: the same reads, counting into `report`.
    std::uint64_t convert_matrix_run(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample,
                                     const matrix_shape &m, row_place &place, value_report &report);
    read_result read_into(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte, value_report &report);
    /// Every later read stops at a byte already taken (see has_stray).
    bool stopped() const { return has_stray; }
};

/// Any chunk's report can follow any other's.
inline bool tally_follows(const value_report &, const value_report &) { return true; }
