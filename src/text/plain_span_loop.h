// The fast path's loops over a span kernel (see plain_spans.h): one
// algorithm, built once for each kernel. plain_samples.cpp includes this
// inside each kernel's target region and namespace, after its span_kernel;
// it includes nothing itself.

// A block writes at most most_per_block records, and its last span's
// 16-byte store 16 bytes from where that span's records begin.
constexpr std::ptrdiff_t span_block_bytes = std::ptrdiff_t(most_per_block * pixel_size) + 16;

inline bool is_sign(unsigned char c) { return c == '-' || c == '+'; }

// Reads blocks of spans from p into records at o with `step`, while the
// text and the room allow and `step` takes them, and leaves p at the first
// byte of what it did not read. Nothing before p may belong to a number
// not yet read, nor may the byte before p be the sign of one: p is just
// past whitespace or a cell, never in one. `Step::read<with_signs>(p, o,
// digits, before, digit_after)` reads a block as span_kernel::read_block
// does and returns whether it took it; `Step::cells_before_signs` says
// whether a number may end straight before a sign ("5-1"), as it does for
// the plain reader and not for value mode's whole cells.
template <class Step>
inline void read_blocks(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                        const unsigned char *o_end, Step &step)
{
    const unsigned char *const first_block = p;
    unsigned before = 0;       // the digit bits of the 8 bytes before p
    bool sign_before = false;  // a sign among them, which a span may need
    while (o_end - o >= span_block_bytes && end - p >= block_window) {
        const block_masks m = span_kernel::classify(p);
        const unsigned digit_after = is_digit(p[block]) ? 1 : 0;
        // A number that ends the block and a sign after it.
        const bool cell_before_sign = (m.digits >> (block - 1)) != 0 && is_sign(p[block]);
        if (m.plain && !sign_before && (Step::cells_before_signs || !cell_before_sign)) {
            if (!step.template read<false>(p, o, m.digits, before, digit_after))
                break;
            sign_before = false;
        } else {
            // Every sign must stand straight before a digit: anything
            // else, such as "--5" or "- 5", is for the exact reader.
            const sign_masks s = span_kernel::classify_signs(p);
            const std::uint64_t digit_next = (m.digits >> 1) | std::uint64_t(digit_after) << (block - 1);
            if (!s.known || (s.signs & ~digit_next) != 0)
                break;
            const std::uint64_t digit_last = (m.digits << 1) | (before >> (span - 1));
            if (!Step::cells_before_signs && ((s.signs & digit_last) != 0 || cell_before_sign))
                break;
            if (!step.template read<true>(p, o, m.digits, before, digit_after))
                break;
            sign_before = (s.signs >> (block - span)) != 0;
        }
        before = unsigned(m.digits >> (block - span));
        p += block;
    }
    // The number that runs on past the last block read, if one does, is
    // read from its first digit, or from its sign.
    if (p != first_block && is_digit(*p)) {
        while (is_digit(p[-1]))
            --p;
        if (is_sign(p[-1]))
            --p;
    }
}

// The plain reader's blocks: span_kernel::read_block, taken unless a span
// holds what the table cannot place.
struct plain_step {
    static constexpr bool cells_before_signs = true;
    const span_tables &table;

    template <bool with_signs>
    bool read(const unsigned char *p, unsigned char *&o, std::uint64_t digits, unsigned before, unsigned digit_after)
    {
        unsigned char *const o_block = o;
        if (span_kernel::read_block<with_signs>(p, o, digits, before, digit_after, table) == 0)
            return true;
        o = o_block;
        return false;
    }
};

__attribute__((noinline)) std::uint64_t read_span_samples(byte_input &in, byte_output &out, std::uint64_t count,
                                                           std::uint16_t &sample)
{
    if (in.end - in.pos < window)
        return 0;
    plain_step step{span_table()};
    fast_run r = start_run(in, out, count, span_block_bytes);
    // A block of spans starts only just past whitespace, which the numbers
    // read one at a time leave behind them.
    while (read_numbers(r) && r.o != r.o_end && r.end - r.p >= block_window)
        read_blocks(r.p, r.end, r.o, r.o_end, step);
    return finish_run(r, in, out, sample);
}

// Value mode's whole cells: a block's values by span_kernel::read_cells,
// then their samples by whole_kernel::write_samples, whose sums are kept
// apart until the block is taken; a block with the run's first clamp is
// left to value mode's own reading, which notes where it stands.
struct whole_step {
    static constexpr bool cells_before_signs = false;
    const span_tables &table;
    const value_span_tables &values;
    const whole_kernel::rules rules;
    const bool clamped_before;
    whole_kernel::sums run;
    // A block's values: 32 at most, each span's store 16 bytes, and the
    // last load of write_samples a whole register, past them.
    alignas(32) std::int32_t cells[most_per_block + 8];

    template <bool with_signs>
    bool read(const unsigned char *p, unsigned char *&o, std::uint64_t digits, unsigned before, unsigned digit_after)
    {
        std::int32_t *end_of_cells = cells;
        if (span_kernel::read_cells<with_signs>(p, end_of_cells, digits, before, digit_after, table, values) != 0)
            return false;
        whole_kernel::sums block_sums;
        unsigned char *const o_block = o;
        whole_kernel::write_samples(cells, unsigned(end_of_cells - cells), o, rules, block_sums);
        if (!clamped_before && whole_kernel::any_clamp(block_sums)) {
            o = o_block;
            return false;
        }
        whole_kernel::add(run, block_sums);
        return true;
    }
};

__attribute__((noinline)) std::uint64_t read_whole_spans(const unsigned char *&p, const unsigned char *end,
                                                          unsigned char *&o, const unsigned char *o_end,
                                                          const whole_cell_rules &rules, whole_cell_sums &sums)
{
    whole_step step{span_table(), value_span_table(), whole_kernel::rules_of(rules), rules.clamped_before, {}, {}};
    unsigned char *const o_start = o;
    read_blocks(p, end, o, o_end, step);
    whole_kernel::add_to(sums, step.run);
    return std::uint64_t(o - o_start) / pixel_size;
}
