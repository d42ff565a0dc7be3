// Handing the pixels on: for a writer that makes its image of the pixels
// in order (a PNG), each chunk waits for its turn and hands its pixels to
// the run's output, which is the turn's alone.
#include "convert/pipeline_run.h"
#include "text/matrix_cells.h"
#include "text/plain_cells.h"
#include "text/value_samples.h"

template <class Cells>
bool hand_on_in_turn(pipeline_run<Cells> &run, io_buffer &pixel_buffer, std::uint64_t number,
                     const converted_piece &piece, const Cells &cells)
{
    if (!take_turn(run, number, piece, cells))
        return false;
    unsigned char *const pixels = pixel_buffer.data + page_size;
    drain_direct(*run.to_output, pixels, std::size_t(samples_in_grid(run, piece)) * run.placed_bytes);
    if (run.to_output->error != 0) {
        run.write_failed = true;
        wake_all(run);
        return false;
    }
    add_totals(run, piece, cells, pixels);
    report_progress(run.progress, run.published, run.total, *run.to_output);
    pass_turn_on(run, number);
    return true;
}

template bool hand_on_in_turn(pipeline_run<plain_cells> &, io_buffer &, std::uint64_t,
                              const converted_piece &, const plain_cells &);
template bool hand_on_in_turn(pipeline_run<value_cells> &, io_buffer &, std::uint64_t,
                              const converted_piece &, const value_cells &);
template bool hand_on_in_turn(pipeline_run<matrix_cells<plain_cells>> &, io_buffer &, std::uint64_t,
                              const converted_piece &, const matrix_cells<plain_cells> &);
template bool hand_on_in_turn(pipeline_run<matrix_cells<value_cells>> &, io_buffer &, std::uint64_t,
                              const converted_piece &, const matrix_cells<value_cells> &);
