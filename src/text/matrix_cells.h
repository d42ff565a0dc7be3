#pragma once
// The cells of a matrix (see matrix_layout.h and matrix_rows.h), for the
// one driver and the chunk kernel (see conversion.h): the rows' rules
// around a reader of the cells themselves, plain_cells for whole numbers,
// value_cells for a decimal matrix or any under a value option. Where the
// rows are counted as they come (`open_rows`), the text's end after a whole
// row ends the grid; a read that stops for good counts the rows still to
// come, so that the image holds them all.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "text/matrix_layout.h"
#include "text/matrix_rows.h"
#include "text/sample_reader.h"

/// The most rows an image holds.
constexpr std::uint64_t most_matrix_rows = 65535;

/// A matrix's tally: the reader's own, and the place among the rows. The
/// shape is the whole matrix's, for joining chunks to it.
template <class InnerTally>
struct matrix_tally {
    InnerTally inner;
    row_place place;
    matrix_shape shape;
    bool too_many_rows = false;  // the rows counted past a stop were more than an image holds
    // With the rows counted as they come, once a read found the grid's end:
    // its rows.
    std::uint64_t grid_rows = 0;

    /// With the rows counted as they come, the rows the conversion found:
    /// those to the grid's end, or as many as it stopped at.
    std::uint64_t rows_found() const { return grid_rows != 0 ? grid_rows : place.rows + (place.on_line > 0 ? 1 : 0); }
};

template <class Inner>
struct matrix_cells {
    using tally = matrix_tally<typename Inner::tally>;
    // The place among the rows must be joined in order, so a chunk that
    // runs past the grid's end is the exact driver's.
    static constexpr bool counts_cells = true;
    // Whether a stray byte stands unread where the read stopped: as the
    // reader inside leaves its own (the rows' strays always do).
    static constexpr bool stray_unread = Inner::stray_unread;

    matrix_cells(const Inner &cells, const matrix_layout &layout, bool rows_open) : inner(cells), open_rows(rows_open)
    {
        shape.columns = layout.columns;
        shape.separator = layout.separator;
        counted.place = matrix_start_place();
        counted.shape = shape;
    }

    Inner inner;
    matrix_shape shape;
    bool open_rows;
    tally counted;

    std::uint64_t convert_run(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample)
    {
        if (inner.stopped())
            return 0;
        return inner.convert_matrix_run(in, out, count, sample, shape, counted.place, counted.inner);
    }

    read_result read(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte)
    {
        row_place &t = counted.place;
        if (inner.stopped())
            return inner.read_into(in, sample, stray_byte, counted.inner);
        for (;;) {
            if (!has_byte(in)) {
                if (end_step(t, shape) != row_step::ok) {
                    t.row_cells = t.on_line;
                    return read_result::ragged;
                }
                take_end(t);
                return read_result::end;
            }
            const unsigned char c = *in.pos;
            if (is_blank(c)) {
                t.gap = true;
                ++in.pos;
                continue;
            }
            if (c == '\n') {
                if (line_feed_step(t, shape) != row_step::ok) {
                    t.row_cells = t.on_line;
                    return read_result::ragged;
                }
                take_line_feed(t);
                ++in.pos;
                continue;
            }
            if (c == shape.separator) {
                if (separator_step(t) != row_step::ok) {
                    stray_byte = c;
                    return read_result::empty_cell;
                }
                take_separator(t);
                ++in.pos;
                continue;
            }
            switch (cell_step(t, shape)) {
            case row_step::ok:
                break;
            case row_step::stray:
                stray_byte = c;
                return read_result::stray;
            case row_step::missing_separator:
                stray_byte = shape.separator;
                return read_result::missing_separator;
            case row_step::ragged:
            case row_step::empty_cell:
                t.row_cells = 0;
                return read_result::ragged;
            }
            const read_result r = inner.read_into(in, sample, stray_byte, counted.inner);
            // A sign alone is a cell whose sample repeats the last.
            if (r == read_result::ok || r == read_result::sign_alone)
                take_cell(t);
            return r;
        }
    }

    /// Steps over what stands between two cells; true when the bytes at
    /// hand end there. False at a cell, or at a fault, which the next read
    /// reports.
    bool skip_gap(byte_input &in)
    {
        row_place &t = counted.place;
        for (; in.pos < in.end; ++in.pos) {
            const unsigned char c = *in.pos;
            if (is_blank(c)) {
                t.gap = true;
            } else if (c == '\n') {
                if (line_feed_step(t, shape) != row_step::ok)
                    return false;
                take_line_feed(t);
            } else if (c == shape.separator) {
                if (separator_step(t) != row_step::ok)
                    return false;
                take_separator(t);
            } else {
                return false;
            }
        }
        return true;
    }

    /// The grid's samples once a read failed with `r`: with the rows
    /// counted as they come, the cells read, at the text's end; after a
    /// fault that stops every later read, the rows read so far and those
    /// still to come, the fault's own among them.
    std::uint64_t grid_total(byte_input &in, read_result r, std::uint64_t total, std::uint64_t done)
    {
        if (!open_rows || r == read_result::sign_alone)
            return total;
        if (r == read_result::end) {
            counted.grid_rows = counted.place.rows;
            return done;
        }
        row_count rest{0, counted.place.last != matrix_mark::line_start};
        while (has_byte(in)) {
            count_rows(rest, in.pos, in.end);
            in.pos = in.end;
        }
        std::uint64_t rows = counted.place.rows + count_last_row(rest);
        if (rows > most_matrix_rows) {
            counted.too_many_rows = true;
            rows = most_matrix_rows;
        }
        counted.grid_rows = rows;
        return rows * shape.columns;
    }
};

template <class InnerTally>
void merge_tally(matrix_tally<InnerTally> &into, const matrix_tally<InnerTally> &from, std::uint64_t lines_before)
{
    merge_tally(into.inner, from.inner, lines_before);
    join_rows(into.place, from.place, into.shape, true);
}

/// Whether a chunk's rows can follow those before it: when not, the exact
/// driver reads the chunk, and meets the fault where it stands.
template <class InnerTally>
bool tally_follows(const matrix_tally<InnerTally> &into, const matrix_tally<InnerTally> &from)
{
    row_place place = into.place;
    return join_rows(place, from.place, into.shape, false);
}
