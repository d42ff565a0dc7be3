#include "text/plain_spans.h"

#include <cstring>

#include "common/pixel_record.h"

namespace {

constexpr unsigned char none = 0x80;  // a shuffle's index that gives 0
constexpr unsigned longest_number = 7;
constexpr unsigned units = 4;

// How many digits stand straight before a span, from the digit bits of the
// 8 bytes before it (bit 7 the byte just before it): 0 to 8.
unsigned digits_before(unsigned bits_before)
{
    unsigned n = 0;
    while (n < 8 && ((bits_before >> (7 - n)) & 1) != 0)
        ++n;
    return n;
}

// Where a number's 16-bit value stands among the values the kernel makes.
unsigned value_place(unsigned unit, bool pair) { return pair ? 8 + 2 * unit : 2 * unit; }

span_entry entry_for(unsigned index)
{
    span_entry e;
    std::memset(&e, 0, sizeof e);
    std::memset(e.digits, none, sizeof e.digits);
    std::memset(e.records, none, sizeof e.records);
    std::memset(e.signs, none, sizeof e.signs);
    const unsigned before = index >> 9;  // 7: 7 or more
    // Byte b of the span, -8 to 8 (8 the byte after it).
    const auto is_digit_at = [&](int b) {
        return b < 0 ? -b <= int(before) : ((index >> b) & 1) != 0;
    };
    unsigned unit = 0, numbers = 0;
    for (int b = 0; b < span; ++b) {
        if (!is_digit_at(b) || is_digit_at(b + 1))
            continue;
        // A number ends at b: it starts at the first of the digits before.
        int first = b;
        while (first > 0 && is_digit_at(first - 1))
            --first;
        if (first == 0)
            first = -int(before);
        const unsigned length = unsigned(b - first + 1);
        const bool pair = length > 4;
        if (pair)
            unit += unit & 1;
        // With 7 digits before the span, a number begun there has 8 or more.
        if (length > longest_number || unit + (pair ? 2 : 1) > units) {
            std::memset(&e, 0, sizeof e);
            e.exact = 1;
            return e;
        }
        // Right-aligned in its unit or pair, as the window's indices.
        const unsigned width = pair ? 8 : 4;
        for (unsigned k = 0; k < length; ++k)
            e.digits[4 * unit + width - length + k] = static_cast<unsigned char>(first + int(k) + span_window_before);
        const unsigned place = value_place(unit, pair);
        const auto sign_byte = static_cast<unsigned char>(first - 1 + span_window_before);
        e.signs[place] = e.signs[place + 1] = sign_byte;
        // A record is 00, the low byte, the high byte.
        e.records[pixel_size * numbers + 1] = static_cast<unsigned char>(place);
        e.records[pixel_size * numbers + 2] = static_cast<unsigned char>(place + 1);
        unit += pair ? 2 : 1;
        ++numbers;
    }
    e.record_bytes = pixel_size * numbers;
    return e;
}

// Value mode's entry for a span, from its plain one: each number's lane
// takes its value from where the record would.
value_span_entry value_entry_for(const span_entry &e)
{
    value_span_entry v;
    std::memset(&v, 0, sizeof v);
    std::memset(v.lanes, none, sizeof v.lanes);
    std::memset(v.signs, none, sizeof v.signs);
    const unsigned numbers = unsigned(e.record_bytes / pixel_size);
    for (unsigned n = 0; n < numbers; ++n) {
        const unsigned place = e.records[pixel_size * n + 1];
        // A pair's value has 3 bytes (below 10^7), a unit's 2.
        const unsigned bytes = place >= 8 ? 3 : 2;
        for (unsigned k = 0; k < 4; ++k) {
            if (k < bytes)
                v.lanes[4 * n + k] = static_cast<unsigned char>(place + k);
            v.signs[4 * n + k] = e.signs[place];
        }
    }
    v.cell_bytes = 4 * numbers;
    return v;
}

void build(span_tables &t)
{
    for (unsigned i = 0; i < span_entries; ++i)
        t.entries[i] = entry_for(i);
    for (unsigned bits = 0; bits < 256; ++bits) {
        const unsigned n = digits_before(bits);
        t.before[bits] = static_cast<std::uint16_t>((n < 7 ? n : 7) << 9);
    }
}

}  // namespace

const span_tables &span_table()
{
    // Built in place: a quarter of a megabyte, too much for a thread's stack.
    static span_tables tables;
    static const bool built = (build(tables), true);
    static_cast<void>(built);
    return tables;
}

const value_span_tables &value_span_table()
{
    static value_span_tables tables;
    static const bool built = [] {
        const span_tables &plain = span_table();
        for (unsigned i = 0; i < span_entries; ++i)
            tables.entries[i] = value_entry_for(plain.entries[i]);
        return true;
    }();
    static_cast<void>(built);
    return tables;
}
