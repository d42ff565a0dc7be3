// The SSSE3 span kernel: each span of a block read with 16-byte shuffles
// and multiply-adds (see plain_spans.h). plain_samples.cpp includes this
// inside the region it builds for SSSE3, in a namespace of its own, after
// the intrinsics' headers; it includes nothing itself.

struct span_kernel {
    // The 64 bytes classified as the SSE2 kernel does.
    static block_masks classify(const unsigned char *p) { return sse2_kernel::classify(p); }
    static sign_masks classify_signs(const unsigned char *p) { return sse2_kernel::classify_signs(p); }

    // The values of the numbers the entry places in the units of x (the
    // window shuffled, its digits '0' to '9'): 16-bit values of the four
    // units, then 32-bit ones of the two pairs (see span_entry::records).
    static __m128i values_of(__m128i x)
    {
        const __m128i digits = _mm_subs_epu8(x, _mm_set1_epi8('0'));  // any other byte is 0
        const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));  // 10, 1
        const __m128i units = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));    // 100, 1
        const __m128i unit_words = _mm_packs_epi32(units, units);                    // each below 10^4
        const __m128i wide = _mm_madd_epi16(unit_words, _mm_set1_epi32(0x00012710));  // 10^4, 1
        return _mm_unpacklo_epi64(unit_words, wide);
    }

    /// Reads the spans of the block at p into records at o, moving o past
    /// them; `before` is the digit bits of the 8 bytes before p, `digit_after`
    /// whether the byte after the block is a digit. Returns nonzero when a
    /// span has a number it does not read, with o moved anywhere.
    template <bool with_signs>
    static unsigned read_block(const unsigned char *p, unsigned char *&o, std::uint64_t digits, unsigned before,
                               unsigned digit_after, const span_tables &table)
    {
        unsigned exact = 0;
        unsigned char *out = o;
        for (int j = 0; j < block / span; ++j) {
            const span_entry &e = table.entries[span_index(digits, j, before, digit_after, table)];
            const __m128i window =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + span * j - span_window_before));
            __m128i values =
                values_of(_mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i *>(e.digits))));
            if (with_signs) {
                // 16-bit negation modulo 65536 where the sign is a minus.
                const __m128i minus = _mm_cmpeq_epi8(
                    _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i *>(e.signs))),
                    _mm_set1_epi8('-'));
                values = _mm_sub_epi16(_mm_xor_si128(values, minus), minus);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                             _mm_shuffle_epi8(values, _mm_load_si128(reinterpret_cast<const __m128i *>(e.records))));
            out += e.record_bytes;
            exact |= e.exact;
        }
        o = out;
        return exact;
    }
};
