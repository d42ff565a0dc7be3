// The SSE4.1 span kernel: each span of a block read with 16-byte shuffles
// and multiply-adds (see plain_spans.h). plain_samples.cpp includes this
// inside the region it builds for SSE4.1, in a namespace of its own, after
// the intrinsics' headers; it includes nothing itself.

// Value mode's whole cells (see whole_cell_rules), four lanes to a span.
struct whole_kernel {
    struct rules {
        __m128i offset, lowest_kept, highest_kept, void_cell, void_sample;
    };

    // What a block's or a run's cells did, lane by lane.
    struct sums {
        // Built here, not by default initializers, so that the constructor
        // too is built for the kernel's instructions.
        sums()
            : voids(_mm_setzero_si128()), below(_mm_setzero_si128()), above(_mm_setzero_si128()), lowest(_mm_set1_epi32(INT32_MAX)),
              highest(_mm_set1_epi32(INT32_MIN))
        {
        }
        __m128i voids, below, above;
        __m128i lowest, highest;
    };

    static rules rules_of(const whole_cell_rules &r)
    {
        return {_mm_set1_epi32(r.offset), _mm_set1_epi32(r.lowest_kept), _mm_set1_epi32(r.highest_kept),
                _mm_set1_epi32(r.void_cell), _mm_set1_epi32(r.void_sample)};
    }

    static bool any_clamp(const sums &s)
    {
        const __m128i clamped = _mm_or_si128(s.below, s.above);
        return _mm_testz_si128(clamped, clamped) == 0;
    }

    static void add(sums &into, const sums &from)
    {
        into.voids = _mm_add_epi32(into.voids, from.voids);
        into.below = _mm_add_epi32(into.below, from.below);
        into.above = _mm_add_epi32(into.above, from.above);
        into.lowest = _mm_min_epi32(into.lowest, from.lowest);
        into.highest = _mm_max_epi32(into.highest, from.highest);
    }

    static std::uint64_t total(__m128i counts)
    {
        alignas(16) std::uint32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lane), counts);
        return std::uint64_t(lane[0]) + lane[1] + lane[2] + lane[3];
    }

    static void add_to(whole_cell_sums &into, const sums &s)
    {
        into.voids += total(s.voids);
        into.below += total(s.below);
        into.above += total(s.above);
        alignas(16) std::int32_t lowest[4], highest[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lowest), s.lowest);
        _mm_store_si128(reinterpret_cast<__m128i *>(highest), s.highest);
        for (int k = 0; k < 4; ++k) {
            into.lowest = lowest[k] < into.lowest ? lowest[k] : into.lowest;
            into.highest = highest[k] > into.highest ? highest[k] : into.highest;
        }
    }

    // The samples of the values in x's lanes, of which `valid` are
    // numbers, as value mode makes them, counted in s.
    static __m128i samples_of(__m128i x, __m128i valid, const rules &r, sums &s)
    {
        const __m128i is_void = _mm_and_si128(_mm_cmpeq_epi32(x, r.void_cell), valid);
        const __m128i kept = _mm_andnot_si128(is_void, valid);
        const __m128i below = _mm_and_si128(_mm_cmpgt_epi32(r.lowest_kept, x), kept);
        const __m128i above = _mm_and_si128(_mm_cmpgt_epi32(x, r.highest_kept), kept);
        s.voids = _mm_sub_epi32(s.voids, is_void);
        s.below = _mm_sub_epi32(s.below, below);
        s.above = _mm_sub_epi32(s.above, above);
        s.lowest = _mm_min_epi32(s.lowest, _mm_blendv_epi8(_mm_set1_epi32(INT32_MAX), x, kept));
        s.highest = _mm_max_epi32(s.highest, _mm_blendv_epi8(_mm_set1_epi32(INT32_MIN), x, kept));
        // In range, the sample is the low 16 bits of the cell plus the
        // offset, whatever the offset's own size.
        __m128i sample = _mm_andnot_si128(below, _mm_add_epi32(x, r.offset));
        sample = _mm_or_si128(sample, _mm_and_si128(above, _mm_set1_epi32(0xFFFF)));
        return _mm_blendv_epi8(sample, r.void_sample, is_void);
    }

    // Samples of the `n` cells at `cells` (readable in whole 16-byte loads
    // past the last), as records at o, which it moves past them; what they
    // did in s.
    static void write_samples(const std::int32_t *cells, unsigned n, unsigned char *&o, const rules &r, sums &s)
    {
        // Each lane's low 16 bits as a record: 00, the low byte, the high byte.
        const __m128i pack = _mm_setr_epi8(-128, 0, 1, -128, 4, 5, -128, 8, 9, -128, 12, 13, -128, -128, -128, -128);
        unsigned char *out = o;
        for (unsigned k = 0; k < n; k += 4) {
            const __m128i valid = _mm_cmpgt_epi32(_mm_set1_epi32(int(n - k)), _mm_setr_epi32(0, 1, 2, 3));
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cells + k));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(samples_of(x, valid, r, s), pack));
            out += 4 * pixel_size;
        }
        o += n * pixel_size;
    }
};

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

    /// Value mode's whole cells of the block at p, as read_block reads its
    /// numbers, with the value table's entries: their values, one after
    /// another, at `cells`, which it moves past them.
    template <bool with_signs>
    static unsigned read_cells(const unsigned char *p, std::int32_t *&cells, std::uint64_t digits, unsigned before,
                               unsigned digit_after, const span_tables &table, const value_span_tables &values)
    {
        unsigned exact = 0;
        unsigned char *out = reinterpret_cast<unsigned char *>(cells);
        for (int j = 0; j < block / span; ++j) {
            const unsigned index = span_index(digits, j, before, digit_after, table);
            const span_entry &e = table.entries[index];
            const value_span_entry &v = values.entries[index];
            const __m128i window =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + span * j - span_window_before));
            __m128i x = _mm_shuffle_epi8(
                values_of(_mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i *>(e.digits)))),
                _mm_load_si128(reinterpret_cast<const __m128i *>(v.lanes)));
            if (with_signs) {
                // 32-bit negation where the sign is a minus.
                const __m128i minus = _mm_cmpeq_epi8(
                    _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i *>(v.signs))),
                    _mm_set1_epi8('-'));
                x = _mm_sub_epi32(_mm_xor_si128(x, minus), minus);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), x);
            out += v.cell_bytes;
            exact |= e.exact;
        }
        cells = reinterpret_cast<std::int32_t *>(out);
        return exact;
    }
};

