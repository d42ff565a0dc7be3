#include "app/fit_rules.h"

std::uint16_t least_height_sample(const options &o, bool voids) { return voids && !o.has_void_sample ? 1 : 0; }

bool fit_rules(const options &o, const value_report &values, value_rules &rules, decimal &lowest, decimal &highest)
{
    value_mapping m;
    // A range given is one mapping for many grids, so whether voids are
    // kept apart cannot hang on whether this one has any: any grid may (its
    // marker's cells, or nan).
    const bool given = o.has_fit_range;
    const std::uint16_t least = least_height_sample(o, given || values.voids > 0);
    if (given) {
        lowest = o.fit_low;
        highest = o.fit_high;
    } else if (!range_ends(values.values, lowest, highest)) {
        // No value at all: nothing to fit, and nothing to move.
        rules.scale = decimal{false, 1, 0, false};
        rules.offset = decimal{};
        return true;
    }
    if (!fit_values(lowest, highest, least, m))
        return false;
    rules.scale = m.scale;
    rules.offset = m.offset;
    return true;
}
