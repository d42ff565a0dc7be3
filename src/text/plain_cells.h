#pragma once
// The plain cell reader, for the one driver and the chunk kernel (see
// conversion.h): numbers as sample_reader.h reads them, the common case
// through the fast path of plain_samples.h.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "common/cpu_features.h"
#include "text/digit_words.h"
#include "text/matrix_rows.h"
#include "text/plain_samples.h"
#include "text/sample_reader.h"

struct plain_cells {
    /// Plain numbers report nothing beyond their faults.
    struct tally {};
    static constexpr bool counts_cells = false;
    /// A stray byte stays unread, at in.pos.
    static constexpr bool stray_unread = true;
    tally counted;
    cpu_features cpu = built_in_features();  // the fast path's kernels, the run's choice

    std::uint64_t convert_run(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample)
    {
        return convert_plain_samples(in, out, count, sample, cpu);
    }

    read_result read(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte)
    {
        const read_result r = read_sample(in, sample);
        if (r == read_result::stray)
            stray_byte = *in.pos;
        return r;
    }

    /// Steps over the whitespace before the next cell; true when the bytes
    /// at hand end there (the chunk kernel's question).
    bool skip_gap(byte_input &in)
    {
        skip_whitespace(in);
        return in.pos == in.end;
    }

    /// The grid's samples once a read failed with `r`: the dimensions' own,
    /// however the text went on.
    std::uint64_t grid_total(byte_input &, read_result, std::uint64_t total, std::uint64_t) { return total; }

    // As the cells of a matrix (matrix_cells.h). Its fast path takes each
    // number, of 1 to 7 digits and signed or not, from the one word that
    // holds it, 16 bytes being at hand as in the plain fast path.
    std::uint64_t convert_matrix_run(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample,
                                     const matrix_shape &m, row_place &place, tally &)
    {
        constexpr std::ptrdiff_t window = 16;
        const unsigned char *const quick_end = in.end - in.pos > window ? in.end - window : in.pos;
        return convert_matrix_cells(in, out, count, sample, m, place, quick_end,
                                    [](const unsigned char *p, std::uint16_t &cell) -> std::size_t {
                                        const unsigned sign = *p == '-' || *p == '+' ? 1 : 0;
                                        std::uint32_t value;
                                        const unsigned length = take_short_number(p + sign, value);
                                        if (length == 0)
                                            return 0;
                                        cell = std::uint16_t(*p == '-' ? 0x10000u - value : value);
                                        return sign + length;
                                    });
    }
    read_result read_into(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte, tally &)
    {
        return read(in, sample, stray_byte);
    }
    bool stopped() const { return false; }
};

inline void merge_tally(plain_cells::tally &, const plain_cells::tally &, std::uint64_t) {}
inline bool tally_follows(const plain_cells::tally &, const plain_cells::tally &) { return true; }
