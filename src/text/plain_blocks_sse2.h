#pragma once
// The SSE2 block kernel: the 64 bytes of a block classified 16 at a time
// (see plain_blocks.h). Built where common/cpu_features.h finds SSE2.
#include <emmintrin.h>

#include <cstdint>

#include "text/plain_blocks.h"

struct sse2_kernel {
    static constexpr bool has_blocks = true;

    struct byte_kinds {
        __m128i digit, space;  // 0xFF where the byte is one
    };

    static byte_kinds kinds_of(__m128i x)
    {
        // Unsigned "x - c <= n" as "min(x - c, n) == x - c".
        const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
        const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8('\t'));  // tab, LF, VT, FF, CR are 9 to 13
        return {_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d),
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')),
                             _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t))};
    }

    static std::uint64_t mask_bits(__m128i m, int k)
    {
        return std::uint64_t(unsigned(_mm_movemask_epi8(m))) << (16 * k);
    }

    static block_masks classify(const unsigned char *p)
    {
        std::uint64_t digits = 0;
        __m128i all_plain = _mm_set1_epi8(-1);
        for (int k = 0; k < 4; ++k) {
            const byte_kinds b = kinds_of(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k)));
            digits |= mask_bits(b.digit, k);
            all_plain = _mm_and_si128(all_plain, _mm_or_si128(b.digit, b.space));
        }
        return {digits, _mm_movemask_epi8(all_plain) == 0xFFFF};
    }

    // A block that is not plain may still hold only digits, whitespace and signs.
    static sign_masks classify_signs(const unsigned char *p)
    {
        sign_masks m = {0, 0, false};
        __m128i all_known = _mm_set1_epi8(-1);
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
            const byte_kinds b = kinds_of(x);
            const __m128i is_minus = _mm_cmpeq_epi8(x, _mm_set1_epi8('-'));
            const __m128i is_sign = _mm_or_si128(is_minus, _mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
            m.signs |= mask_bits(is_sign, k);
            m.minus |= mask_bits(is_minus, k);
            all_known = _mm_and_si128(all_known, _mm_or_si128(_mm_or_si128(b.digit, b.space), is_sign));
        }
        m.known = _mm_movemask_epi8(all_known) == 0xFFFF;
        return m;
    }
};
