#pragma once
// Decimal numbers as written in elevation grids (12, -3.25, .5, 4., 1e3,
// -2.5E-1), held exactly as digits and a power of ten, and the one piece of
// arithmetic done with them: value x scale + offset, rounded to the nearest
// integer with halves away from zero, then clamped to 0 to 65535. Nothing
// here goes through binary floating point, so 0.05 x 10 is exactly 0.5 and
// rounds to 1.
#include <cstddef>
#include <cstdint>

struct decimal {
    bool negative = false;
    std::uint64_t digits = 0;  // the first 19 significant digits
    int exponent = 0;          // value = digits x 10^exponent
    bool more = false;         // nonzero digits beyond the first 19 were dropped
};

/// Reads a decimal from [p, end): an optional sign, digits with an optional
/// fraction (at least one digit on either side of the point), an optional
/// exponent (e or E, an optional sign, digits). Returns the bytes taken, or
/// 0 when p does not start with one; a number followed directly by more of
/// the same kind of bytes (a second point, an exponent with no digits) is
/// taken up to where it was still whole, and the caller sees what follows.
std::size_t parse_decimal(const unsigned char *p, const unsigned char *end, decimal &d);

/// The same from a NUL-terminated text, which must hold the number alone.
bool parse_decimal_text(const char *text, decimal &d);

/// True when the two are the same number, however written (-9999 and
/// -9999.0, 0 and -0).
bool same_value(const decimal &a, const decimal &b);

enum class clamp : std::int8_t { below = -1, none = 0, above = 1 };

struct sample_value {
    std::uint16_t sample = 0;
    clamp clamped = clamp::none;
    long double estimate = 0;  // from scaled_sample: value x scale + offset, near enough for reports
};

/// round(value x scale + offset), clamped to 0 to 65535.
sample_value scaled_sample(const decimal &value, const decimal &scale, const decimal &offset);

/// The value as a plain decimal text, for messages (at most 40 bytes).
void format_decimal(const decimal &d, char (&text)[48]);
