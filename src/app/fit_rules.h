#pragma once
// The scale and offset of --fit and --fit-range, into value mode's rules.
#include <cstdint>

#include "decimal/fit.h"
#include "app/options.h"
#include "text/value_samples.h"

/// The lowest sample heights may take: 1 when voids become 0 by default and
/// `voids` says there are some, so that they stay apart from the heights.
std::uint16_t least_height_sample(const options &o, bool voids);

/// For --fit and --fit-range, the scale and offset into `rules`: from the
/// range given, or from `values`, what a first pass read. False, with the
/// ends of the range in `lowest` and `highest`, when no mapping fits them.
bool fit_rules(const options &o, const value_report &values, value_rules &rules, decimal &lowest,
               decimal &highest);
