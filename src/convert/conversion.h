#pragma once
// One conversion: the dimensions, then rows x columns samples, each read and
// written as a pixel before the next is read. Nothing is held beyond the
// current sample and the two buffers.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"

enum class fault_kind : std::uint8_t {
    none,
    end,           // the text ended before this number
    stray,         // a byte that cannot start a number; every later read stops there
    sign_alone,    // a sign with no digit after it
    out_of_range,  // a dimension written outside 0 to 65535
    too_long,      // value mode: a cell longer than any number it takes; every later read stops there
    mixed_points,  // value mode, where a comma may be a point: a cell with a point and a comma; the same
    // A matrix's (matrix_rows.h), each stopping every later read:
    ragged,             // a row of another length than the first
    empty_cell,         // a separator with no number before it
    missing_separator,  // two numbers with no separator between them
};

enum class fault_place : std::uint8_t { rows, columns, samples };

/// The first fault the run met in its input. The image is written all the
/// same (a sample that cannot be read repeats the last one), but the run
/// does not count as clean.
struct input_fault {
    fault_kind kind = fault_kind::none;
    fault_place place = fault_place::rows;
    std::uint64_t sample = 0;   // which sample, from 1, when place is samples
    std::uint64_t line = 0;     // where it stands, for stray, sign_alone, out_of_range
    unsigned char byte = 0;     // the stray byte; the separator, for empty_cell and missing_separator
    unsigned char after = 0;    // plain numbers: the byte after a stray '.', 0 where the text ends there
    // A ragged row's numbers (0: more than the first row's), and the first
    // row's.
    std::uint64_t row_cells = 0, columns = 0;
    std::uint16_t value = 0;    // the dimension taken, for out_of_range
    // Every sample that did not come from the text, by this fault or later
    // ones, and the first of them (from 1).
    std::uint64_t substituted = 0;
    std::uint64_t first_substituted = 0;
    // The last sample this fault fills, which is the grid's last unless
    // its row is read on its own (rows_backwards.h).
    std::uint64_t through = 0;
};

/// Told how far the run has come, now and then: samples done of total.
struct progress_hook {
    void (*update)(void *context, std::uint64_t done, std::uint64_t total, std::uint64_t bytes_written);
    void *context;
};

/// Reads rows, then columns. When rows cannot be read, neither is set and
/// columns is not tried; when columns cannot be read, it is not set.
void read_dimensions(byte_input &in, std::uint16_t &rows, std::uint16_t &columns, input_fault &fault);

/// How far the samples have come: how many are written, and the last one,
/// which a sample that cannot be read repeats.
struct sample_position {
    std::uint64_t done = 0;
    std::uint16_t sample = 0;
};

/// The one driver: reads rows x columns cells with `cells` (plain_cells.h
/// or value_samples.h) and writes each as a pixel, from `at` on: the cells
/// before it were converted elsewhere, and `in` stands where the reads of
/// the next one begin. A sample before any successful read is 0; a cell
/// that cannot be read repeats the last sample. Stops early only when the
/// output fails or the input has a read error. `progress` may be null.
/// Returns how far it came.
template <class Cells>
sample_position convert_cells_from(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                                   sample_position at, Cells &cells, input_fault &fault,
                                   const progress_hook *progress);

/// The same from the first cell on.
template <class Cells>
void convert_cells(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns, Cells &cells,
                   input_fault &fault, const progress_hook *progress)
{
    convert_cells_from(in, out, rows, columns, sample_position{}, cells, fault, progress);
}

/// Calls the hook, if there is one.
void report_progress(const progress_hook *progress, std::uint64_t done, std::uint64_t total,
                     const byte_output &out);
