#pragma once
// The plain cell reader, for the one driver and the chunk kernel (see
// conversion.h): numbers as sample_reader.h reads them, the common case
// through the fast path of plain_samples.h.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "common/cpu_features.h"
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
};

inline void merge_tally(plain_cells::tally &, const plain_cells::tally &, std::uint64_t) {}
