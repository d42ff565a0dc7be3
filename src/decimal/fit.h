#pragma once
// A scale and an offset that map a range of values onto the samples, chosen
// as short decimals, so that a user can write them down, pass them to
// another run and read the heights back as (sample - offset) / scale.
#include <cstdint>

#include "decimal/decimal_value.h"

struct value_mapping {
    decimal scale, offset;
};

/// Samples a fitted range spans at the least, of the 65536 there are: with
/// scale and offset of a handful of digits each, the last few steps are
/// the price of their shortness.
constexpr std::uint32_t least_fitted_steps = 65519;

/// The shortest scale and offset (at most 7 significant digits each where
/// the values allow it) under which every value from `lowest` to `highest`
/// becomes a sample from `least` to 65535, none clamped, and the two ends
/// at least least_fitted_steps samples apart (counting both) when they
/// differ. Each is checked with the conversion's own arithmetic. False when
/// no decimals of up to 18 digits do it.
bool fit_values(const decimal &lowest, const decimal &highest, std::uint16_t least, value_mapping &m);
