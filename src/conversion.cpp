#include "conversion.h"

#include <algorithm>

#include "plain_samples.h"
#include "sample_reader.h"
#include "tga_writer.h"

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
    case read_result::ok: break;
    }
    return fault_kind::none;
}

void note_fault(const byte_input &in, read_result r, fault_place place, std::uint64_t sample, input_fault &fault)
{
    if (fault.kind != fault_kind::none)
        return;
    fault.kind = kind_of(r);
    fault.place = place;
    fault.sample = sample;
    if (r != read_result::end)
        fault.line = current_line(in);
    if (r == read_result::stray)
        fault.byte = *in.pos;
}

// Reads one dimension; false when there is none to read.
bool read_dimension(byte_input &in, std::uint16_t &value, fault_place place, input_fault &fault)
{
    skip_whitespace(in);
    std::uint64_t line = current_line(in);
    bool in_range = true;
    read_result r = read_number_exact(in, value, in_range);
    if (r != read_result::ok) {
        note_fault(in, r, place, 0, fault);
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
    if (progress != nullptr)
        progress->update(progress->context, done, total, out.written);
}

void read_dimensions(byte_input &in, std::uint16_t &rows, std::uint16_t &columns, input_fault &fault)
{
    if (read_dimension(in, rows, fault_place::rows, fault))
        read_dimension(in, columns, fault_place::columns, fault);
}

void convert_samples(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                     input_fault &fault, const progress_hook *progress)
{
    convert_samples_from(in, out, rows, columns, sample_position{}, fault, progress);
}

void convert_samples_from(byte_input &in, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                          sample_position at, input_fault &fault, const progress_hook *progress)
{
    const std::uint64_t total = std::uint64_t(rows) * columns;
    std::uint64_t done = at.done;
    std::uint16_t sample = at.sample;
    bool stuck = false;
    report_progress(progress, done, total, out);
    while (done < total && !stuck && out.error == 0) {
        const std::uint64_t step_end =
            std::min(total, done + (progress != nullptr ? samples_per_step : samples_per_quiet_step));
        while (done < step_end && out.error == 0) {
            done += convert_plain_samples(in, out, step_end - done, sample);
            if (done == step_end)
                break;
            read_result r = read_sample(in, sample);
            if (r != read_result::ok) {
                note_fault(in, r, fault_place::samples, done + 1, fault);
                note_substituted(fault, done + 1, r == read_result::sign_alone ? 1 : total - done);
                // At the end of the text or at a stray byte, every later read
                // fails in the same place.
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
        return;
    while (done < total && out.error == 0) {
        std::uint64_t n = std::min(total - done, repeated_per_step);
        write_repeated_pixels(out, sample, n);
        done += n;
        report_progress(progress, done, total, out);
    }
}
