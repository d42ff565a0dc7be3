// The AVX2 span kernel: the spans of a block read two at a time, one in
// each 16-byte lane of a 32-byte shuffle and multiply-add (see
// plain_spans.h and plain_blocks_ssse3.h, which reads them one at a time).
// plain_samples.cpp includes this inside the region it builds for AVX2, in
// a namespace of its own, after the intrinsics' headers; it includes
// nothing itself.

struct span_kernel {
    static std::uint64_t mask_bits(__m256i m, int k)
    {
        return std::uint64_t(unsigned(_mm256_movemask_epi8(m))) << (32 * k);
    }

    struct byte_kinds {
        __m256i digit, space;  // 0xFF where the byte is one
    };

    static byte_kinds kinds_of(__m256i x)
    {
        // Unsigned "x - c <= n" as "min(x - c, n) == x - c".
        const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
        const __m256i t = _mm256_sub_epi8(x, _mm256_set1_epi8('\t'));  // tab, LF, VT, FF, CR are 9 to 13
        return {_mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d),
                _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')),
                                _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(4)), t))};
    }

    static block_masks classify(const unsigned char *p)
    {
        std::uint64_t digits = 0;
        __m256i all_plain = _mm256_set1_epi8(-1);
        for (int k = 0; k < 2; ++k) {
            const byte_kinds b = kinds_of(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k)));
            digits |= mask_bits(b.digit, k);
            all_plain = _mm256_and_si256(all_plain, _mm256_or_si256(b.digit, b.space));
        }
        return {digits, unsigned(_mm256_movemask_epi8(all_plain)) == 0xFFFFFFFFu};
    }

    static sign_masks classify_signs(const unsigned char *p)
    {
        sign_masks m = {0, 0, false};
        __m256i all_known = _mm256_set1_epi8(-1);
        for (int k = 0; k < 2; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * k));
            const byte_kinds b = kinds_of(x);
            const __m256i is_minus = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-'));
            const __m256i is_sign = _mm256_or_si256(is_minus, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('+')));
            m.signs |= mask_bits(is_sign, k);
            m.minus |= mask_bits(is_minus, k);
            all_known = _mm256_and_si256(all_known, _mm256_or_si256(_mm256_or_si256(b.digit, b.space), is_sign));
        }
        m.known = unsigned(_mm256_movemask_epi8(all_known)) == 0xFFFFFFFFu;
        return m;
    }

    static __m256i two(const unsigned char *low, const unsigned char *high)
    {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
    }

    // As the SSSE3 kernel's, a lane at a time.
    static __m256i values_of(__m256i x)
    {
        const __m256i digits = _mm256_subs_epu8(x, _mm256_set1_epi8('0'));
        const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
        const __m256i units = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
        const __m256i unit_words = _mm256_packs_epi32(units, units);
        const __m256i wide = _mm256_madd_epi16(unit_words, _mm256_set1_epi32(0x00012710));
        return _mm256_unpacklo_epi64(unit_words, wide);
    }

    // The records of spans a and b, whose windows are the lanes of `window`.
    template <bool with_signs>
    static __m256i records_of(__m256i window, const span_entry &a, const span_entry &b)
    {
        __m256i values = values_of(_mm256_shuffle_epi8(window, two(a.digits, b.digits)));
        if (with_signs) {
            const __m256i minus =
                _mm256_cmpeq_epi8(_mm256_shuffle_epi8(window, two(a.signs, b.signs)), _mm256_set1_epi8('-'));
            values = _mm256_sub_epi16(_mm256_xor_si256(values, minus), minus);
        }
        return _mm256_shuffle_epi8(values, two(a.records, b.records));
    }

    template <bool with_signs>
    static unsigned read_block(const unsigned char *p, unsigned char *&o, std::uint64_t digits, unsigned before,
                               unsigned digit_after, const span_tables &table)
    {
        unsigned exact = 0;
        unsigned char *out = o;
        // Four spans at a time: one 32-byte load holds the windows of spans
        // j and j + 2, the next one's those of j + 1 and j + 3.
        for (int j = 0; j < block / span; j += 4) {
            const span_entry &e0 = table.entries[span_index(digits, j, before, digit_after, table)];
            const span_entry &e1 = table.entries[span_index(digits, j + 1, before, digit_after, table)];
            const span_entry &e2 = table.entries[span_index(digits, j + 2, before, digit_after, table)];
            const span_entry &e3 = table.entries[span_index(digits, j + 3, before, digit_after, table)];
            const unsigned char *const at = p + span * j - span_window_before;
            const __m256i even =
                records_of<with_signs>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)), e0, e2);
            const __m256i odd =
                records_of<with_signs>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + span)), e1, e3);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(even));
            out += e0.record_bytes;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(odd));
            out += e1.record_bytes;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_extracti128_si256(even, 1));
            out += e2.record_bytes;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_extracti128_si256(odd, 1));
            out += e3.record_bytes;
            exact |= e0.exact | e1.exact | e2.exact | e3.exact;
        }
        o = out;
        return exact;
    }
};
