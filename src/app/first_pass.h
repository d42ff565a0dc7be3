#pragma once
// The first of --fit's two passes: the whole grid read as the conversion
// reads it, for the range of its values, with nothing written anywhere.
#include "app/options.h"
#include "convert/grid_start.h"
#include "convert/input_source.h"
#include "convert/run_plan.h"
#include "text/value_samples.h"

/// Reads the text on `fd`, a regular file, from where `fd` stands (the
/// start of the file, unless standard input was handed over part read;
/// `start` says what its first bytes are), as `plan` says, as the run
/// would with the options' void rules but scale 1 and offset 0, into
/// `report`; then puts `fd` back where it stood, so that the second pass
/// reads the same text. A header or a cell it cannot read is left for the
/// second pass to report. `started`, when not null, is told the grid's
/// start as soon as it is read (a matrix's once its rows are counted), and
/// returns whether to read on (the report stays empty when not);
/// `progress` (may be null) is told how far the pass has come. A matrix's
/// rows go into `matrix_rows`, more than most_matrix_rows when the text
/// holds more than an image can. Returns 0, or the error number of a
/// failed read (ENOMEM when the memory for it cannot be had).
struct first_pass_hooks {
    bool (*started)(void *context, const grid_start &start) = nullptr;
    void *context = nullptr;
    const progress_hook *progress = nullptr;
};
int read_values_once(int fd, const input_start &start, const run_plan &plan, const options &o,
                     value_report &report, const first_pass_hooks &hooks, std::uint64_t &matrix_rows);
