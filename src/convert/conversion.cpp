#include "convert/conversion.h"

#include <algorithm>

#include "text/matrix_cells.h"
#include "text/plain_cells.h"
#include "text/sample_reader.h"
#include "common/pixel_record.h"
#include "text/value_samples.h"
#include "text/xyz_points.h"

namespace {

// How many samples go between two looks at the output's state and the
// progress hook: with a hook, a few KB of text, so that even a slow producer
// moves the count every second or so; without one, many more, since each
// step also ends a run of the fast path.
constexpr std::uint64_t samples_per_step = std::uint64_t(1) << 12;
constexpr std::uint64_t samples_per_quiet_step = std::uint64_t(1) << 20;
constexpr std::uint64_t repeated_per_step = std::uint64_t(1) << 24;

fault_kind kind_of(read_result r)
{
    switch (r) {
    case read_result::end: return fault_kind::end;
    case read_result::stray: return fault_kind::stray;
    case read_result::sign_alone: return fault_kind::sign_alone;
    case read_result::too_long: return fault_kind::too_long;
    case read_result::mixed_points: return fault_kind::mixed_points;
    case read_result::ragged: return fault_kind::ragged;
    case read_result::empty_cell: return fault_kind::empty_cell;
    case read_result::missing_separator: return fault_kind::missing_separator;
    case read_result::ok: break;
    }
    return fault_kind::none;
}

// The one fault ledger: the first fault is kept, with where it stands.
void note_fault(byte_input &in, read_result r, fault_place place, std::uint64_t sample, unsigned char stray,
                bool stray_unread, input_fault &fault, std::uint64_t through = 0)
{
    if (fault.kind != fault_kind::none)
        return;
    fault.kind = kind_of(r);
    fault.place = place;
    fault.sample = sample;
    fault.through = through;
    if (r != read_result::end)
        fault.line = current_line(in);
    if (r == read_result::stray || r == read_result::empty_cell || r == read_result::missing_separator)
        fault.byte = stray;
    // A point that the reader left unread at in.pos (a plain reader's):
    // what follows it tells a decimal's point from a lone one, for the
    // closing report. No other stray byte makes the run read on.
    if (r == read_result::stray && stray == '.' && stray_unread)
        fault.after = look_ahead(in, 2) == 2 ? in.pos[1] : 0;
}

// Reads one dimension; false when there is none to read.
bool read_dimension(byte_input &in, std::uint16_t &value, fault_place place, input_fault &fault)
{
    skip_whitespace(in);
    std::uint64_t line = current_line(in);
    bool in_range = true;
    read_result r = read_number_exact(in, value, in_range);
    if (r != read_result::ok) {
        note_fault(in, r, place, 0, r == read_result::stray ? *in.pos : 0, true, fault);
        return false;
    }
    if (!in_range && fault.kind == fault_kind::none) {
        fault.kind = fault_kind::out_of_range;
        fault.place = place;
        fault.line = line;
        fault.value = value;
    }
    return true;
}

// Samples from `first` (from 1) on, `count` of them, are filled in rather
// than read.
void note_substituted(input_fault &fault, std::uint64_t first, std::uint64_t count)
{
    if (fault.substituted == 0)
        fault.first_substituted = first;
    fault.substituted += count;
}

}  // namespace

void report_progress(const progress_hook *progress, std::uint64_t done, std::uint64_t total, const byte_output &out)
{
    // The bytes still in the buffer count too: from a slow producer they
    // wait there for seconds, and the rate would read 0 until they leave.
    if (progress != nullptr)
        progress->update(progress->context, done, total, out.written + std::uint64_t(out.pos - out.storage.data));
}

void read_dimensions(byte_input &in, std::uint16_t &rows, std::uint16_t &columns, input_fault &fault)
{
    if (read_dimension(in, rows, fault_place::rows, fault))
        read_dimension(in, columns, fault_place::columns, fault);
}

template <class Cells>
sample_position convert_cells_from(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                                   sample_position at, Cells &cells, input_fault &fault,
                                   const progress_hook *progress)
{
    std::uint64_t total = std::uint64_t(rows) * columns;
    std::uint64_t done = at.done;
    std::uint16_t sample = at.sample;
    bool stuck = false;
    report_progress(progress, done, total, out);
    while (done < total && !stuck && out.error == 0) {
        const std::uint64_t step_end =
            std::min(total, done + (progress != nullptr ? samples_per_step : samples_per_quiet_step));
        while (done < step_end && out.error == 0) {
            done += cells.convert_run(in, out, step_end - done, sample);
            if (done == step_end)
                break;
            unsigned char stray = 0;
            read_result r = cells.read(in, sample, stray);
            if (r != read_result::ok) {
                // A matrix whose rows are counted as they come ends where
                // the text does, and holds every row of a text it stopped
                // in, which are counted once the fault's place is noted.
                if (r == read_result::end && cells.grid_total(in, r, total, done) == done) {
                    total = done;
                    break;
                }
                note_fault(in, r, fault_place::samples, done + 1, stray, Cells::stray_unread, fault,
                           r == read_result::sign_alone ? done + 1 : total);
                const std::uint64_t grid = cells.grid_total(in, r, total, done);
                if (grid != total && fault.sample == done + 1)
                    fault.through = grid;
                total = grid;
                note_substituted(fault, done + 1, r == read_result::sign_alone ? 1 : total - done);
                // At the end of the text, a stray byte or an overlong cell,
                // every later read fails in the same place.
                if (r != read_result::sign_alone) {
                    stuck = true;
                    break;
                }
            }
            write_pixel(out, sample);
            ++done;
        }
        report_progress(progress, done, total, out);
    }
    if (!stuck || in.error != 0)
        return {done, sample};
    while (done < total && out.error == 0) {
        std::uint64_t n = std::min(total - done, repeated_per_step);
        write_repeated_pixels(out, sample, n);
        done += n;
        report_progress(progress, done, total, out);
    }
    return {done, sample};
}

template sample_position convert_cells_from(byte_input &, byte_output &, std::uint16_t, std::uint16_t,
                                            sample_position, plain_cells &, input_fault &, const progress_hook *);
template sample_position convert_cells_from(byte_input &, byte_output &, std::uint16_t, std::uint16_t,
                                            sample_position, value_cells &, input_fault &, const progress_hook *);
template sample_position convert_cells_from(byte_input &, byte_output &, std::uint16_t, std::uint16_t,
                                            sample_position, xyz_cells &, input_fault &, const progress_hook *);
template sample_position convert_cells_from(byte_input &, byte_output &, std::uint16_t, std::uint16_t,
                                             sample_position, matrix_cells<plain_cells> &, input_fault &,
                                             const progress_hook *);
template sample_position convert_cells_from(byte_input &, byte_output &, std::uint16_t, std::uint16_t,
                                             sample_position, matrix_cells<value_cells> &, input_fault &,
                                             const progress_hook *);
