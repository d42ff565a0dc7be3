#pragma once
// Decimal numbers as written in elevation grids (12, -3.25, .5, 4., 1e3,
// -2.5E-1, nan, -inf), held exactly as digits and a power of ten, and the
// one piece of arithmetic done with them: value x scale + offset, rounded to
// the nearest integer with halves away from zero, then clamped to 0 to
// 65535. Every significant digit counts, and nothing here goes through
// binary floating point, so 0.05 x 10 is exactly 0.5 and rounds to 1, and
// 1000.1666666666666667 x 3 is 3000.5000000000000001, which rounds to 3001.
#include <cstddef>
#include <cstdint>

#include "decimal/wide_integer.h"

/// The longest number text taken anywhere (a cell, a header value, an
/// option): it holds at most this many significant digits.
constexpr std::size_t longest_number = 80;

/// The largest power of ten held as an int, up or down. A number written
/// with a larger one (1e-200000000) holds it in far_exponent instead,
/// exactly, and ±(near_exponent + 1) in exponent for its direction.
constexpr int near_exponent = 100000000;

/// Significant digits kept beyond the first 19.
constexpr int tail_capacity = int(longest_number) - 19;

/// 10^0 to 10^19, every power of ten a 64-bit integer holds.
inline constexpr std::uint64_t powers_of_ten[20] = {1ull,
                                                    10ull,
                                                    100ull,
                                                    1000ull,
                                                    10000ull,
                                                    100000ull,
                                                    1000000ull,
                                                    10000000ull,
                                                    100000000ull,
                                                    1000000000ull,
                                                    10000000000ull,
                                                    100000000000ull,
                                                    1000000000000ull,
                                                    10000000000000ull,
                                                    100000000000000ull,
                                                    1000000000000000ull,
                                                    10000000000000000ull,
                                                    100000000000000000ull,
                                                    1000000000000000000ull,
                                                    10000000000000000000ull};

enum class nonfinite : std::uint8_t { none, not_a_number, infinity };

struct decimal {
    bool negative = false;
    std::uint64_t digits = 0;  // the first 19 significant digits
    int exponent = 0;          // digits x 10^exponent is the value but for the tail
    // Nonzero digits beyond the first 19 follow in the tail, or the value is
    // not finite, or its exponent is far: each way, arithmetic that takes
    // only `digits` and `exponent` must turn it down.
    bool more = false;
    nonfinite special = nonfinite::none;  // nan or inf: digits is then 0 and more true
    // The significant digits after the first 19 (0 to 9 each), the last one
    // nonzero: value = (digits x 10^tail_length + tail) x 10^(exponent -
    // tail_length). Empty unless more.
    std::uint8_t tail_length = 0;
    std::uint8_t tail[tail_capacity] = {};
    // The exponent, when it lies beyond near_exponent.
    wide_integer far_exponent = {};
};

/// Whether d's exponent is held in far_exponent.
inline bool is_far(const decimal &d) { return d.exponent > near_exponent || d.exponent < -near_exponent; }

/// d's exponent, however far.
wide_integer exponent_of(const decimal &d);

/// Gives d the exponent e, held where its size calls for; `more` then says
/// whether d has a tail or a far exponent.
void set_exponent(decimal &d, const wide_integer &e);

/// Reads a decimal from [p, end): an optional sign, digits with an optional
/// fraction (at least one digit on either side of the point), an optional
/// exponent (e or E, an optional sign, digits); or, in any letter case and
/// after an optional sign, nan (also with a parenthesised tail of letters,
/// digits and _, as some C libraries print it), inf or infinity. Returns the
/// bytes taken, or 0 when p does not start with one; a number followed
/// directly by more of the same kind of bytes (a second point, an exponent
/// with no digits) is taken up to where it was still whole, and the caller
/// sees what follows. The exponent is read exactly, however long. Digits
/// beyond longest_number significant ones are dropped (their place kept in
/// the exponent), and so are an exponent's beyond wide_digits significant
/// ones: a caller that takes longer texts must turn them down. With
/// `comma_point`, a comma may stand where the point does (2,5 and ,5), as
/// grids written in some locales have it; a number still holds one point
/// at most, so 1,2,3 is 1,2 and what follows is ,3.
std::size_t parse_decimal(const unsigned char *p, const unsigned char *end, decimal &d, bool comma_point = false);

/// The same from [p, p + length), which must hold the number alone and be
/// at most longest_number bytes long.
bool parse_decimal_word(const char *p, std::size_t length, decimal &d, bool comma_point = false);

/// The same from a NUL-terminated text.
bool parse_decimal_text(const char *text, decimal &d);

/// True when the two are the same number, however written (-9999 and
/// -9999.0, 0 and -0).
bool same_value(const decimal &a, const decimal &b);

/// Whether a cell is a void: it is nan, whatever the marker; or it is the
/// marker's number; or the two, rounded to 15 significant digits (half away
/// from zero), are the same, as a double's reading of either would be. So
/// -3.4028234663852886e+38 matches a marker of -3.40282346638529e+38, and
/// neither 0 nor 2.3e-308 matches 2.2250738585072014e-308.
bool matches_marker(const decimal &value, const decimal &marker);

/// The whole number a whole cell of at most 15 significant digits must be to
/// match `marker`; false when no such cell matches it.
bool whole_marker(const decimal &marker, std::int64_t &whole);

enum class clamp : std::int8_t { below = -1, none = 0, above = 1 };

/// Beyond this, in either direction, scaled_sample's estimate stops.
constexpr std::int64_t estimate_limit = 1000000000000000;

struct sample_value {
    std::uint16_t sample = 0;
    clamp clamped = clamp::none;
    // From scaled_sample: value x scale + offset rounded, exact within
    // estimate_limit, and that limit beyond it.
    long double estimate = 0;
};

/// round(value x scale + offset), clamped to 0 to 65535. An infinite value
/// clamps at the end its sign (times the scale's) points to.
sample_value scaled_sample(const decimal &value, const decimal &scale, const decimal &offset);

/// Room for format_decimal's text.
constexpr std::size_t decimal_text_size = 192;

/// The value as a plain decimal text with all its digits, for messages.
void format_decimal(const decimal &d, char (&text)[decimal_text_size]);
