#pragma once
// The lowest and the highest value a run has read, as written (not as the
// samples they became), so that a scale and an offset can be chosen that
// fit every one of them. Voids are not values.
#include <climits>
#include <cstdint>

#include "decimal/decimal_value.h"

/// Where a decimal stands among all, as integers that compare in the order
/// of the numbers: its sign, its order of magnitude (one for every far
/// exponent on each side of 1, beyond all near ones, which a comparison
/// then tells apart), its digits padded to 19 and whether more digits
/// follow them.
struct decimal_order {
    int sign = 0;
    long magnitude = 0;
    std::uint64_t digits = 0;
    bool more = false;
};

struct value_range {
    bool any = false;
    bool infinite = false;  // an inf cell was read, which no mapping fits
    decimal lowest, highest;
    decimal_order lowest_order, highest_order;  // theirs, worked out once
    // Whole cells read on the quick route, kept apart as integers: a
    // comparison of two of them is all that route can afford.
    bool any_whole = false;
    std::int64_t lowest_whole = 0, highest_whole = 0;
    // The lowest and highest sample, before clamping, of the finite cells
    // taken by note_sampled_value (the general arithmetic's). Samples are exact roundings, so they keep
    // the values' order (reversed under a negative scale): a cell whose
    // sample lies strictly between them is no new end, and needs no
    // comparison of decimals.
    std::int64_t lowest_sample = INT64_MAX, highest_sample = INT64_MIN;
};

/// -1, 0 or 1 as a is below, the same number as, or above b (-0 is 0), for
/// finite numbers.
int compare_decimals(const decimal &a, const decimal &b);

/// Takes v into the range, unless it is not finite.
void note_value(value_range &r, const decimal &v);

/// Takes a whole value into the range.
inline void note_whole_value(value_range &r, std::int64_t v)
{
    if (!r.any_whole || v < r.lowest_whole)
        r.lowest_whole = v;
    if (!r.any_whole || v > r.highest_whole)
        r.highest_whole = v;
    r.any_whole = true;
}

/// The same for a finite value, asked of `value_of()` only when it may be
/// a new end, so that a reader that has not built it need not.
template <class ValueOf>
inline void note_finite_sample(value_range &r, std::int64_t sample, ValueOf value_of)
{
    if (sample <= r.lowest_sample || sample >= r.highest_sample)
        note_value(r, value_of());
    r.lowest_sample = sample < r.lowest_sample ? sample : r.lowest_sample;
    r.highest_sample = sample > r.highest_sample ? sample : r.highest_sample;
}

/// Takes v, which became `sample` before clamping (value x scale + offset
/// rounded exactly, held at the estimate's limit beyond it), into the
/// range. The same scale and offset for every call on one range.
inline void note_sampled_value(value_range &r, const decimal &v, std::int64_t sample)
{
    // An inf cell's sample is the limit, which would hide later values.
    if (v.special != nonfinite::none) {
        r.infinite = true;
        return;
    }
    note_finite_sample(r, sample, [&] { return v; });
}

/// Takes the values of `from` into `into`.
void merge_ranges(value_range &into, const value_range &from);

/// The lowest and highest of all values taken; false when there were none.
bool range_ends(const value_range &r, decimal &lowest, decimal &highest);
