// The AVX2 span kernel: the spans of a block read two at a time, one in
// each 16-byte lane of a 32-byte shuffle and multiply-add (see
// plain_spans.h and plain_blocks_sse41.h, which reads them one at a time).
// plain_samples.cpp includes this inside the region it builds for AVX2, in
// a namespace of its own, after the intrinsics' headers; it includes
// nothing itself.

// Value mode's whole cells (see whole_cell_rules), two spans' four lanes
// each to a 32-byte register, as the SSE4.1 kernel's four.
struct whole_kernel {
    struct rules {
        __m256i offset, lowest_kept, highest_kept, void_cell, void_sample;
    };

    struct sums {
        // Built here, not by default initializers, so that the constructor
        // too is built for the kernel's instructions.
        sums()
            : voids(_mm256_setzero_si256()), below(_mm256_setzero_si256()), above(_mm256_setzero_si256()), lowest(_mm256_set1_epi32(INT32_MAX)),
              highest(_mm256_set1_epi32(INT32_MIN))
        {
        }
        __m256i voids, below, above;
        __m256i lowest, highest;
    };

    static rules rules_of(const whole_cell_rules &r)
    {
        return {_mm256_set1_epi32(r.offset), _mm256_set1_epi32(r.lowest_kept), _mm256_set1_epi32(r.highest_kept),
                _mm256_set1_epi32(r.void_cell), _mm256_set1_epi32(r.void_sample)};
    }

    static bool any_clamp(const sums &s)
    {
        const __m256i clamped = _mm256_or_si256(s.below, s.above);
        return _mm256_testz_si256(clamped, clamped) == 0;
    }

    static void add(sums &into, const sums &from)
    {
        into.voids = _mm256_add_epi32(into.voids, from.voids);
        into.below = _mm256_add_epi32(into.below, from.below);
        into.above = _mm256_add_epi32(into.above, from.above);
        into.lowest = _mm256_min_epi32(into.lowest, from.lowest);
        into.highest = _mm256_max_epi32(into.highest, from.highest);
    }

    static void add_to(whole_cell_sums &into, const sums &s)
    {
        alignas(32) std::uint32_t voids[8], below[8], above[8];
        alignas(32) std::int32_t lowest[8], highest[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(voids), s.voids);
        _mm256_store_si256(reinterpret_cast<__m256i *>(below), s.below);
        _mm256_store_si256(reinterpret_cast<__m256i *>(above), s.above);
        _mm256_store_si256(reinterpret_cast<__m256i *>(lowest), s.lowest);
        _mm256_store_si256(reinterpret_cast<__m256i *>(highest), s.highest);
        for (int k = 0; k < 8; ++k) {
            into.voids += voids[k];
            into.below += below[k];
            into.above += above[k];
            into.lowest = lowest[k] < into.lowest ? lowest[k] : into.lowest;
            into.highest = highest[k] > into.highest ? highest[k] : into.highest;
        }
    }

    static __m256i samples_of(__m256i x, __m256i valid, const rules &r, sums &s)
    {
        const __m256i is_void = _mm256_and_si256(_mm256_cmpeq_epi32(x, r.void_cell), valid);
        const __m256i kept = _mm256_andnot_si256(is_void, valid);
        const __m256i below = _mm256_and_si256(_mm256_cmpgt_epi32(r.lowest_kept, x), kept);
        const __m256i above = _mm256_and_si256(_mm256_cmpgt_epi32(x, r.highest_kept), kept);
        s.voids = _mm256_sub_epi32(s.voids, is_void);
        s.below = _mm256_sub_epi32(s.below, below);
        s.above = _mm256_sub_epi32(s.above, above);
        s.lowest = _mm256_min_epi32(s.lowest, _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), x, kept));
        s.highest = _mm256_max_epi32(s.highest, _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MIN), x, kept));
        __m256i sample = _mm256_andnot_si256(below, _mm256_add_epi32(x, r.offset));
        sample = _mm256_or_si256(sample, _mm256_and_si256(above, _mm256_set1_epi32(0xFFFF)));
        return _mm256_blendv_epi8(sample, r.void_sample, is_void);
    }

    // Samples of the `n` cells at `cells` (readable in whole 32-byte loads
    // past the last), as records at o, which it moves past them; what they
    // did in s.
    static void write_samples(const std::int32_t *cells, unsigned n, unsigned char *&o, const rules &r, sums &s)
    {
        const __m256i pack = _mm256_setr_epi8(-128, 0, 1, -128, 4, 5, -128, 8, 9, -128, 12, 13, -128, -128, -128,
                                              -128, -128, 0, 1, -128, 4, 5, -128, 8, 9, -128, 12, 13, -128, -128,
                                              -128, -128);
        // Sixteen cells, and sixteen more where a block has more: a loop
        // that ran as often as a block has cells would make its branch guess
        // wrong from block to block.
        const __m256i left = _mm256_sub_epi32(_mm256_set1_epi32(int(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const unsigned halves = n > 16 ? 2 : 1;
        for (unsigned h = 0; h < halves; ++h) {
            for (unsigned k = 16 * h; k < 16 * h + 16; k += 8) {
                const __m256i valid = _mm256_cmpgt_epi32(left, _mm256_set1_epi32(int(k)));
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cells + k));
                const __m256i records = _mm256_shuffle_epi8(samples_of(x, valid, r, s), pack);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + k * pixel_size), _mm256_castsi256_si128(records));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + (k + 4) * pixel_size),
                                 _mm256_extracti128_si256(records, 1));
            }
        }
        o += n * pixel_size;
    }
};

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

    // As the SSE4.1 kernel's, a lane at a time.
    static __m256i values_of(__m256i x)
    {
        const __m256i digits = _mm256_subs_epu8(x, _mm256_set1_epi8('0'));
        const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
        const __m256i units = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
        const __m256i unit_words = _mm256_packs_epi32(units, units);
        const __m256i wide = _mm256_madd_epi16(unit_words, _mm256_set1_epi32(0x00012710));
        return _mm256_unpacklo_epi64(unit_words, wide);
    }

    // The records of spans j to j + 3, from those of j and j + 2 in `even`
    // and j + 1 and j + 3 in `odd`, one after another, each taking the
    // bytes given.
    static unsigned char *store_four(unsigned char *out, __m256i even, __m256i odd, std::uint64_t b0,
                                     std::uint64_t b1, std::uint64_t b2, std::uint64_t b3)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(even));
        out += b0;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(odd));
        out += b1;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_extracti128_si256(even, 1));
        out += b2;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_extracti128_si256(odd, 1));
        return out + b3;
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
            out = store_four(out, even, odd, e0.record_bytes, e1.record_bytes, e2.record_bytes, e3.record_bytes);
            exact |= e0.exact | e1.exact | e2.exact | e3.exact;
        }
        o = out;
        return exact;
    }

    // Value mode's whole cells in spans a and b, whose windows are the
    // lanes of `window`: their values, in the lanes of each half.
    template <bool with_signs>
    static __m256i cell_values(__m256i window, const span_entry &a, const span_entry &b,
                               const value_span_entry &va, const value_span_entry &vb)
    {
        __m256i x = _mm256_shuffle_epi8(values_of(_mm256_shuffle_epi8(window, two(a.digits, b.digits))),
                                        two(va.lanes, vb.lanes));
        if (with_signs) {
            // 32-bit negation where the sign is a minus.
            const __m256i minus =
                _mm256_cmpeq_epi8(_mm256_shuffle_epi8(window, two(va.signs, vb.signs)), _mm256_set1_epi8('-'));
            x = _mm256_sub_epi32(_mm256_xor_si256(x, minus), minus);
        }
        return x;
    }

    /// Value mode's whole cells of the block at p, as read_block reads its
    /// numbers, with the value table's entries: their values, one after
    /// another, at `cells`, which it moves past them.
    template <bool with_signs>
    static unsigned read_cells(const unsigned char *p, std::int32_t *&cells, std::uint64_t digits, unsigned before,
                               unsigned digit_after, const span_tables &table, const value_span_tables &values)
    {
        unsigned exact = 0;
        unsigned char *out = reinterpret_cast<unsigned char *>(cells);
        for (int j = 0; j < block / span; j += 4) {
            const unsigned i0 = span_index(digits, j, before, digit_after, table);
            const unsigned i1 = span_index(digits, j + 1, before, digit_after, table);
            const unsigned i2 = span_index(digits, j + 2, before, digit_after, table);
            const unsigned i3 = span_index(digits, j + 3, before, digit_after, table);
            const value_span_entry &v0 = values.entries[i0], &v1 = values.entries[i1], &v2 = values.entries[i2],
                                   &v3 = values.entries[i3];
            const unsigned char *const at = p + span * j - span_window_before;
            const __m256i even = cell_values<with_signs>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)),
                                                         table.entries[i0], table.entries[i2], v0, v2);
            const __m256i odd =
                cell_values<with_signs>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + span)),
                                        table.entries[i1], table.entries[i3], v1, v3);
            out = store_four(out, even, odd, v0.cell_bytes, v1.cell_bytes, v2.cell_bytes, v3.cell_bytes);
            exact |= table.entries[i0].exact | table.entries[i1].exact | table.entries[i2].exact |
                     table.entries[i3].exact;
        }
        cells = reinterpret_cast<std::int32_t *>(out);
        return exact;
    }
};
