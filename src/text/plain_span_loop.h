// The fast path's loop over a span kernel (see plain_spans.h): one
// algorithm, built once for each kernel. plain_samples.cpp includes this
// inside each kernel's target region and namespace, after its span_kernel;
// it includes nothing itself.

// A block writes at most most_per_block records, and its last span's
// 16-byte store 16 bytes from where that span's records begin.
constexpr std::ptrdiff_t span_block_bytes = std::ptrdiff_t(most_per_block * pixel_size) + 16;

__attribute__((noinline)) std::uint64_t read_span_samples(byte_input &in, byte_output &out, std::uint64_t count,
                                                           std::uint16_t &sample)
{
    if (in.end - in.pos < window)
        return 0;
    const span_tables &table = span_table();
    fast_run r = start_run(in, out, count, span_block_bytes);
    for (;;) {
        // A block of spans starts only just past whitespace, which the
        // numbers read one at a time leave behind them: nothing before it
        // belongs to a number not yet read, and the byte before it is no sign.
        if (!read_numbers(r) || r.o == r.o_end || r.end - r.p < block_window)
            break;
        const unsigned char *const first_block = r.p;
        unsigned before = 0;       // the digit bits of the 8 bytes before r.p
        bool sign_before = false;  // a sign among them, which a span may need
        while (room_for_block(r) && r.end - r.p >= block_window) {
            const block_masks m = span_kernel::classify(r.p);
            const unsigned digit_after = is_digit(r.p[block]) ? 1 : 0;
            unsigned char *const o_block = r.o;
            unsigned exact;
            if (m.plain && !sign_before) {
                exact = span_kernel::read_block<false>(r.p, r.o, m.digits, before, digit_after, table);
            } else {
                // Every sign must stand straight before a digit: anything
                // else, such as "--5" or "- 5", is for the exact reader.
                const sign_masks s = span_kernel::classify_signs(r.p);
                if (!s.known || (s.signs & ~((m.digits >> 1) | std::uint64_t(digit_after) << (block - 1))) != 0)
                    break;
                exact = span_kernel::read_block<true>(r.p, r.o, m.digits, before, digit_after, table);
                sign_before = (s.signs >> (block - span)) != 0;
            }
            if (exact != 0) {
                r.o = o_block;
                break;
            }
            before = unsigned(m.digits >> (block - span));
            r.p += block;
        }
        // The number that runs on past the last block read, if one does,
        // is read from its first digit, or from its sign.
        if (r.p != first_block && is_digit(*r.p)) {
            while (is_digit(r.p[-1]))
                --r.p;
            if (r.p[-1] == '-' || r.p[-1] == '+')
                --r.p;
        }
    }
    return finish_run(r, in, out, sample);
}
