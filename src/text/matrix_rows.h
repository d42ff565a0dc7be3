#pragma once
// The rows of a matrix (see matrix_layout.h): what may stand between its
// cells, and where the reading stands among the rows. Between two cells of
// a row stands whitespace, in a text separated by whitespace, or one
// separator with whitespace around it; after a row's last cell, whitespace
// and at most one separator, then the line feed. A line of whitespace alone
// is no row. Three faults are the rows' own:
//  - a row of another length than the first (read_result::ragged), found
//    at the line feed that ends it short, or at the cell one too many;
//  - a separator with no cell before it (read_result::empty_cell): at a
//    line's start, or after another separator;
//  - two cells with whitespace alone between them in a separated text
//    (read_result::missing_separator).
// A cell that begins right where another ended ("5-1", "1.5.3") is a stray
// byte at its first byte, where the plain reader would read on.
//
// The place is kept in the cell reader's tally, so that chunks converted on
// their own can be joined in text order: a chunk does not know where among
// the rows it begins, so its place starts in its head, which only counts
// what stands before its first line feed, and join_rows tests that against
// the place before the chunk. Chunks begin after whitespace or a separator.
#include <cstddef>
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "common/pixel_record.h"
#include "text/matrix_layout.h"

enum class matrix_mark : std::uint8_t { nothing, line_start, cell, separator };

/// Where the reading stands among the rows. Default made, it is a chunk's
/// start: in its head, the rows its own.
struct row_place {
    bool head = true;  // before the chunk's first line feed
    matrix_mark first = matrix_mark::nothing;   // the head's first cell or separator
    std::uint64_t head_cells = 0;               // once the head has ended: its cells
    matrix_mark head_last = matrix_mark::nothing;  // and its last mark
    bool head_ended = false;
    std::uint64_t on_line = 0;  // cells on the current line
    matrix_mark last = matrix_mark::nothing;
    bool gap = true;            // whitespace or a separator since the last cell
    std::uint64_t rows = 0;     // rows ended
    std::uint64_t row_cells = 0;  // a ragged row's cells, or 0 when it holds more than the first
};

/// The place at the start of a whole matrix.
inline row_place matrix_start_place()
{
    row_place p;
    p.head = false;
    p.last = matrix_mark::line_start;
    return p;
}

/// What the rows need to know of the layout.
struct matrix_shape {
    std::uint64_t columns = 0;
    unsigned char separator = ' ';  // ' ' when whitespace alone separates
    bool separated() const { return separator != ' '; }
};

enum class row_step : std::uint8_t { ok, ragged, empty_cell, missing_separator, stray };

// Each step is asked before it is taken, so that a fast path can stop at a
// fault and leave it, untouched, to the exact read that reports it.

inline row_step line_feed_step(const row_place &t, const matrix_shape &m)
{
    return t.head || t.last == matrix_mark::line_start || t.on_line == m.columns ? row_step::ok : row_step::ragged;
}

inline void take_line_feed(row_place &t)
{
    if (t.head) {
        t.head_cells = t.on_line;
        t.head_last = t.last;
        t.head_ended = true;
        t.head = false;
    } else if (t.last != matrix_mark::line_start) {
        ++t.rows;
    }
    t.on_line = 0;
    t.last = matrix_mark::line_start;
    t.gap = true;
}

inline row_step separator_step(const row_place &t)
{
    return t.last == matrix_mark::cell || t.last == matrix_mark::nothing ? row_step::ok : row_step::empty_cell;
}

inline void take_separator(row_place &t)
{
    if (t.last == matrix_mark::nothing)
        t.first = matrix_mark::separator;
    t.last = matrix_mark::separator;
    t.gap = true;
}

inline row_step cell_step(const row_place &t, const matrix_shape &m)
{
    if (t.last == matrix_mark::cell && !t.gap)
        return row_step::stray;
    if (t.last == matrix_mark::cell && m.separated())
        return row_step::missing_separator;
    if (!t.head && t.on_line == m.columns)
        return row_step::ragged;
    return row_step::ok;
}

inline void take_cell(row_place &t)
{
    if (t.last == matrix_mark::nothing)
        t.first = matrix_mark::cell;
    ++t.on_line;
    t.last = matrix_mark::cell;
    t.gap = false;
}

/// At the text's end, for a whole matrix's place.
inline row_step end_step(const row_place &t, const matrix_shape &m)
{
    return t.last == matrix_mark::line_start || t.on_line == m.columns ? row_step::ok : row_step::ragged;
}

inline void take_end(row_place &t)
{
    if (t.last != matrix_mark::line_start)
        ++t.rows;
    t.on_line = 0;
    t.last = matrix_mark::line_start;
}

/// Whether the chunk whose place ended as `from` can follow `into`, a whole
/// matrix's place; with `apply`, `into` becomes the place after it.
bool join_rows(row_place &into, const row_place &from, const matrix_shape &m, bool apply);

/// The matrix's fast path over the bytes at hand: whitespace, line feeds
/// and separators stepped over as the rules above allow, each cell taken by
/// take(p, sample), which returns its length, or 0 for one it leaves to
/// the exact read. Stops before anything else, before `quick_end` (so that
/// `take` may look past a cell's end), or after `count` cells. Returns the
/// cells converted, their pixels written, `sample` the last.
template <class Take>
std::uint64_t convert_matrix_cells(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample,
                                   const matrix_shape &m, row_place &place, const unsigned char *quick_end, Take take)
{
    // Through locals, as in the other fast paths: a pixel's bytes may alias
    // anything.
    const unsigned char *p = in.pos;
    unsigned char *const o_start = out.pos;
    const std::uint64_t room = std::uint64_t(out.limit - o_start) / pixel_size;
    unsigned char *const o_end = o_start + (count < room ? count : room) * pixel_size;
    unsigned char *o = o_start;
    row_place t = place;
    const matrix_shape shape = m;
    std::uint16_t last = sample;
    // A chunk's head, up to its first line feed, step by step as the rules
    // stand: it is at most a line a chunk.
    while (t.head && o < o_end && p < quick_end) {
        const unsigned char c = *p;
        if (is_blank(c)) {
            t.gap = true;
        } else if (c == '\n') {
            take_line_feed(t);
        } else if (c == shape.separator) {
            if (separator_step(t) != row_step::ok)
                break;
            take_separator(t);
        } else {
            const std::size_t taken = cell_step(t, shape) == row_step::ok ? take(p, last) : 0;
            if (taken == 0)
                break;
            p += taken;
            store_pixel(o, last);
            o += pixel_size;
            take_cell(t);
            continue;
        }
        ++p;
    }
    // Past it, where the rows are whole, the same rules with the place in
    // three locals: the cells on the line, the rows, and what came last,
    // a cell right before this byte (`tight`) or with whitespace after it.
    if (!t.head) {
        enum class mark : std::uint8_t { line_start, tight, spaced, separator };
        mark at = t.last == matrix_mark::line_start ? mark::line_start
                  : t.last == matrix_mark::separator ? mark::separator
                  : t.gap                            ? mark::spaced
                                                     : mark::tight;
        std::uint64_t on_line = t.on_line, rows = t.rows;
        const bool separated = shape.separated();
        while (o < o_end && p < quick_end) {
            const unsigned char c = *p;
            if (is_blank(c)) {
                if (at == mark::tight)
                    at = mark::spaced;
            } else if (c == '\n') {
                if (at != mark::line_start) {
                    if (on_line != shape.columns)
                        break;
                    ++rows;
                    on_line = 0;
                    at = mark::line_start;
                }
            } else if (c == shape.separator) {
                if (at != mark::tight && at != mark::spaced)
                    break;
                at = mark::separator;
            } else {
                if (at == mark::tight || (separated && at == mark::spaced) || on_line == shape.columns)
                    break;
                const std::size_t taken = take(p, last);
                if (taken == 0)
                    break;
                p += taken;
                store_pixel(o, last);
                o += pixel_size;
                ++on_line;
                // The byte after a cell is at hand: the separator or the
                // whitespace that most often follows is taken here. (Where
                // whitespace alone separates, the separator is a space,
                // and either mark lets the next cell come.)
                at = mark::tight;
                if (p < quick_end) {
                    const unsigned char after = *p;
                    if (after == shape.separator) {
                        at = mark::separator;
                        ++p;
                    } else if (is_blank(after)) {
                        at = mark::spaced;
                        ++p;
                    }
                }
                continue;
            }
            ++p;
        }
        t.on_line = on_line;
        t.rows = rows;
        t.last = at == mark::line_start ? matrix_mark::line_start
                 : at == mark::separator ? matrix_mark::separator
                                         : matrix_mark::cell;
        t.gap = at != mark::tight;
    }
    in.pos = p;
    out.pos = o;
    place = t;
    sample = last;
    return std::uint64_t(o - o_start) / pixel_size;
}
