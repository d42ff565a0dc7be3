#pragma once
// The SSE2 kernel of the Paeth filter: 16 bytes of a row at a time. Built
// where common/cpu_features.h finds SSE2; the plain loop of row_filters.cpp
// is the portable kernel, and filters whatever this one leaves.
#include <emmintrin.h>

#include <cstddef>

#include "image/image_format.h"

// The predictor of 8 bytes at once, each widened to 16 bits, where the
// differences fit; the same choice as the plain loop's paeth().
inline __m128i paeth8(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c), pc = _mm_add_epi16(pa, pb);
    const __m128i da = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
    const __m128i db = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
    const __m128i dc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(da, db), _mm_cmpgt_epi16(da, dc));
    const __m128i c_over_b = _mm_cmpgt_epi16(db, dc);
    const __m128i b_or_c = _mm_or_si128(_mm_and_si128(c_over_b, c), _mm_andnot_si128(c_over_b, b));
    return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
}

inline __m128i load16(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Filters 16 bytes at a time from byte `from` (at least sample_bytes) on;
// returns where the plain loop takes over.
inline std::size_t filter_sixteens(const unsigned char *row, const unsigned char *above, std::size_t from,
                                   std::size_t length, unsigned char *out)
{
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = from;
    for (; i + 16 <= length; i += 16) {
        const __m128i a = load16(row + i - sample_bytes), b = load16(above + i);
        const __m128i c = load16(above + i - sample_bytes);
        const __m128i low = paeth8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high =
            paeth8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        const __m128i predicted = _mm_packus_epi16(low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(load16(row + i), predicted));
    }
    return i;
}
