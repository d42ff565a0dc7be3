"""value x scale + offset, rounded half away from zero and clamped to 0 to
65535, computed exactly from the decimal texts, with exponents of any
length: the model the converter's samples are held to.

A power of ten of a far exponent (1e999999999999) is never built. Each text
is a mantissa of at most 80 digits and an exponent; terms whose exponents
lie within GAP of each other are summed exactly with fractions, and of sums
further apart the higher one decides the sign, since a sum of such
mantissas that is not zero exceeds 10^-160 in its own units, and every
lower term is below 10^(160 - GAP) of them."""
from fractions import Fraction

GAP = 1000


def term(text):
    """A decimal text as (mantissa, exponent): its value is mantissa x
    10^exponent, the mantissa a fraction of its digits."""
    mantissa, _, exponent = text.lower().partition("e")
    return Fraction(mantissa), int(exponent or "0")


def sign_of_sum(terms):
    """The sign of the sum of m x 10^e over the (m, e) in terms, exactly."""
    terms = sorted(((m, e) for m, e in terms if m != 0), key=lambda t: -t[1])
    while terms:
        group = [terms.pop(0)]
        while terms and group[-1][1] - terms[0][1] <= GAP:
            group.append(terms.pop(0))
        low = group[-1][1]
        total = sum(m * 10 ** (e - low) for m, e in group)
        if total != 0:
            return 1 if total > 0 else -1
    return 0


def exact_sample(cell, scale, offset):
    """The sample of one cell, and which end it clamped at, if any."""
    if all(abs(int(t.lower().partition("e")[2] or "0")) <= GAP for t in (cell, scale, offset)):
        v = Fraction(cell) * Fraction(scale) + Fraction(offset)
        magnitude = (abs(v) * 2 + 1) // 2
        r = -magnitude if v < 0 else magnitude
        return (0, "below") if r < 0 else (65535, "above") if r > 65535 else (int(r), None)

    (mv, ev), (ms, es), (mo, eo) = term(cell), term(scale), term(offset)
    product = (mv * ms, ev + es)

    def against(c):
        """The sign of value x scale + offset - c."""
        return sign_of_sum([product, (mo, eo), (-c, 0)])

    if against(Fraction(131071, 2)) >= 0:
        return 65535, "above"
    if against(Fraction(-1, 2)) <= 0:
        return 0, "below"
    # The largest n with the sum at least n - 1/2: its rounding, ties away
    # from zero.
    low, high = 0, 65535
    while low < high:
        n = (low + high + 1) // 2
        if against(Fraction(2 * n - 1, 2)) >= 0:
            low = n
        else:
            high = n - 1
    return low, None
