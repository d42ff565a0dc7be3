#pragma once
// The first of --fit's two passes: the whole grid read as the conversion
// reads it, for the range of its values, with nothing written anywhere.
#include "app/options.h"
#include "convert/run_plan.h"
#include "text/value_samples.h"

/// Reads the text on `fd`, a regular file, from where `fd` stands (the
/// start of the file, unless standard input was handed over part read), as
/// `plan` says, as the run would with the options' void rules but scale 1
/// and offset 0, into `report`; then puts `fd` back where it stood, so that
/// the second pass reads the same text. A header or a cell it cannot read
/// is left for the second pass to report. Returns 0, or the error number of
/// a failed read (ENOMEM when the memory for it cannot be had).
int read_values_once(int fd, const run_plan &plan, const options &o, value_report &report);
