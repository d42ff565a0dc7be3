#pragma once
// Whole numbers of up to 95 digits, for the powers of ten of numbers written
// with long exponents: a number of 80 bytes may carry one of 78 digits, and
// a product adds two of them. Two's complement in five 64-bit limbs, lowest
// first; nothing here allocates or fails but where it says so.
#include <cstdint>

struct wide_integer {
    std::uint64_t limbs[5] = {};
};

/// The most decimal digits append_digit takes: sums of a few such numbers
/// stay far inside the limbs.
constexpr int wide_digits = 90;

wide_integer wide(std::int64_t v);

wide_integer operator+(const wide_integer &a, const wide_integer &b);
wide_integer operator-(const wide_integer &a);
wide_integer operator-(const wide_integer &a, const wide_integer &b);

/// -1, 0 or 1 as a is below, equal to or above b.
int compare(const wide_integer &a, const wide_integer &b);

inline bool operator==(const wide_integer &a, const wide_integer &b) { return compare(a, b) == 0; }
inline bool operator<(const wide_integer &a, const wide_integer &b) { return compare(a, b) < 0; }

/// w x 10 + digit, for w from 0 to 10^(wide_digits - 1) and digit from 0 to 9.
void append_digit(wide_integer &w, unsigned digit);

/// Whether w lies from -limit to limit, for a limit from 0 up; if so, w is
/// left in v.
bool narrow(const wide_integer &w, std::int64_t limit, std::int64_t &v);

/// Room for format_wide's text: a sign, the digits and the NUL.
constexpr int wide_text_size = 100;

/// w in decimal digits, after a - when it is negative.
void format_wide(const wide_integer &w, char (&text)[wide_text_size]);
