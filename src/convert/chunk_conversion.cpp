#include "convert/chunk_conversion.h"

#include <cerrno>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "text/matrix_cells.h"
#include "text/plain_cells.h"
#include "text/sample_reader.h"
#include "common/pixel_record.h"
#include "text/value_samples.h"

namespace {

// The pixels' room is sized to hold every number; a drain is never needed.
int refuse_drain(void *, const unsigned char *, std::size_t) { return ENOSPC; }

}  // namespace

template <class Cells>
chunk_pixels convert_chunk(const unsigned char *text, std::size_t length, unsigned char *pixels, std::size_t room,
                           Cells &cells)
{
    chunk_pixels result;
    cells.counted = typename Cells::tally{};
    // No pass of its own looks for end_of_text: no reader takes it for
    // whitespace or for part of a cell, so the fast path's blocks turn it
    // down and the reads stop at it as at a stray byte, which turns the
    // chunk down. The same readers as the one-thread run, over the chunk
    // alone: at its end there is nothing more to refill.
    byte_input in;
    view_bytes(in, text, length);
    byte_output out;
    out.pos = pixels;
    out.limit = pixels + room;
    out.drain = refuse_drain;
    std::uint16_t sample = 0;
    for (;;) {
        result.samples += cells.convert_run(in, out, ~std::uint64_t(0), sample);
        if (cells.skip_gap(in))
            break;
        unsigned char stray;
        if (cells.read(in, sample, stray) != read_result::ok || out.error != 0)
            return result;
        write_pixel(out, sample);
        ++result.samples;
    }
    result.bytes = std::size_t(out.pos - pixels);
    result.taken = out.error == 0;
    return result;
}

template chunk_pixels convert_chunk(const unsigned char *, std::size_t, unsigned char *, std::size_t, plain_cells &);
template chunk_pixels convert_chunk(const unsigned char *, std::size_t, unsigned char *, std::size_t, value_cells &);
template chunk_pixels convert_chunk(const unsigned char *, std::size_t, unsigned char *, std::size_t,
                                    matrix_cells<plain_cells> &);
template chunk_pixels convert_chunk(const unsigned char *, std::size_t, unsigned char *, std::size_t,
                                    matrix_cells<value_cells> &);
