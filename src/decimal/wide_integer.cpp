/*
 * Does 320-bit two's-complement arithmetic limb by limb, lowest limb first. Negation and
 * subtraction are built on the addition, so one carry chain serves all three, and the limit check
 * and the decimal output rest on the comparison. A carry out of the top limb is dropped, so
 * results hold only while they fit.
 */
#include "decimal/wide_integer.h"

namespace {

using u128 = unsigned __int128;

constexpr int limb_count = 5;

bool is_negative(const wide_integer &w) { return (w.limbs[limb_count - 1] >> 63) != 0; }

}  // namespace

wide_integer wide(std::int64_t v)
{
    wide_integer w;
    // Copies the sign into the upper limbs: -1 becomes five limbs of ones.
    const std::uint64_t fill = v < 0 ? ~0ull : 0;
    w.limbs[0] = std::uint64_t(v);
    for (int k = 1; k < limb_count; ++k)
        w.limbs[k] = fill;
    return w;
}

wide_integer operator+(const wide_integer &a, const wide_integer &b)
{
    wide_integer r;
    u128 carry = 0;
    for (int k = 0; k < limb_count; ++k) {
        const u128 t = u128(a.limbs[k]) + b.limbs[k] + carry;
        r.limbs[k] = std::uint64_t(t);
        carry = t >> 64;
    }
    return r;
}

wide_integer operator-(const wide_integer &a)
{
    wide_integer inverted;
    for (int k = 0; k < limb_count; ++k)
        inverted.limbs[k] = ~a.limbs[k];
    // For 0 the added one carries through every limb and off the top, leaving 0 again.
    return inverted + wide(1);
}

wide_integer operator-(const wide_integer &a, const wide_integer &b) { return a + -b; }

int compare(const wide_integer &a, const wide_integer &b)
{
    if (is_negative(a) != is_negative(b))
        return is_negative(a) ? -1 : 1;
    // Of one sign, two's complement orders as the unsigned limbs do.
    for (int k = limb_count - 1; k >= 0; --k)
        if (a.limbs[k] != b.limbs[k])
            return a.limbs[k] < b.limbs[k] ? -1 : 1;
    return 0;
}

void append_digit(wide_integer &w, unsigned digit)
{
    u128 carry = digit;
    for (int k = 0; k < limb_count; ++k) {
        const u128 t = u128(w.limbs[k]) * 10 + carry;
        w.limbs[k] = std::uint64_t(t);
        // At most 9 for a digit up to 9, since (2^64 - 1) x 10 + 9 is just below 10 x 2^64.
        carry = t >> 64;
    }
}

bool narrow(const wide_integer &w, std::int64_t limit, std::int64_t &v)
{
    if (compare(w, wide(limit)) > 0 || compare(w, wide(-limit)) < 0)
        return false;
    // Within the limit the upper limbs hold only copies of the sign, so the lowest one is the
    // value.
    v = std::int64_t(w.limbs[0]);
    return true;
}

void format_wide(const wide_integer &w, char (&text)[wide_text_size])
{
    wide_integer m = is_negative(w) ? -w : w;
    char reversed[wide_text_size];
    int n = 0;
    do {
        // m / 10, limb by limb from the top, the remainder being the digit.
        u128 rest = 0;
        for (int k = limb_count - 1; k >= 0; --k) {
            const u128 t = (rest << 64) | m.limbs[k];
            m.limbs[k] = std::uint64_t(t / 10);
            rest = t % 10;
        }
        // Digits come out lowest first; testing after the step lets 0 give one digit.
        reversed[n++] = char('0' + int(rest));
    } while (compare(m, wide(0)) != 0 && n < wide_text_size - 2);
    int length = 0;
    if (is_negative(w))
        text[length++] = '-';
    while (n > 0)
        text[length++] = reversed[--n];
    text[length] = '\0';
}
