// Where the disk reserves no room: each chunk waits for its turn and
// writes its pixels in whole pages, in chunk order.
#include <algorithm>
#include <cstring>

#include "convert/pipeline_run.h"
#include "text/matrix_cells.h"
#include "text/plain_cells.h"
#include "text/value_samples.h"

namespace {

std::uint64_t page_start(std::uint64_t offset) { return offset / page_size * page_size; }

}  // namespace

template <class Cells>
bool write_in_turn(pipeline_run<Cells> &run, io_buffer &pixel_buffer, std::uint64_t number,
                   const converted_piece &piece, const Cells &cells)
{
    if (!take_turn(run, number, piece, cells))
        return false;
    // The bytes carried over go in front of the pixels, and what lies
    // past the last whole page is carried on.
    unsigned char *const pixels = pixel_buffer.data + page_size;
    unsigned char *const bytes = pixels - run.carried;
    std::memcpy(bytes, run.carry, run.carried);
    const std::uint64_t from = run.carried_from;
    const std::uint64_t end = run.pixels_at + (run.before.samples + samples_in_grid(run, piece)) * run.placed_bytes;
    const std::uint64_t whole = std::max(from, page_start(end));
    run.carried_from = whole;
    run.carried = std::size_t(end - whole);
    std::memcpy(run.carry, bytes + (whole - from), run.carried);
    if (!write_image(run, bytes, std::size_t(whole - from), from))
        return false;
    add_totals(run, piece, cells, pixels);
    pass_turn_on(run, number);
    return true;
}

template bool write_in_turn(pipeline_run<plain_cells> &, io_buffer &, std::uint64_t, const converted_piece &,
                            const plain_cells &);
template bool write_in_turn(pipeline_run<value_cells> &, io_buffer &, std::uint64_t, const converted_piece &,
                            const value_cells &);
template bool write_in_turn(pipeline_run<matrix_cells<plain_cells>> &, io_buffer &, std::uint64_t,
                            const converted_piece &, const matrix_cells<plain_cells> &);
template bool write_in_turn(pipeline_run<matrix_cells<value_cells>> &, io_buffer &, std::uint64_t,
                            const converted_piece &, const matrix_cells<value_cells> &);
