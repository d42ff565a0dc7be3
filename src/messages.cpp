/*
 * Puts the run's progress and outcome into words on standard output. An input fault is split first
 * by where it arose, in a dimension or in the samples, and then by its kind, so that the text also
 * tells what became of the image. The printers ignore the results of their own writes; finish
 * checks the stream once for them all, so it has to come after the last message.
 */
#include "messages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

const char usage_text[] =
    "quarnel <input.txt> <output.tga>\n"
    "Input textfile is integers separated by tabs/spaces\n"
    "starting with number of rows/columns.\n";

void say(const char *text) { std::fputs(text, stdout); }

// What the samples from `first` to `total` (counted from 1) become.
void print_rest(std::uint64_t first, std::uint64_t total)
{
    // With no sample before the first there is no value to repeat, hence the zeros. A fault at
    // sample 5 of 12 gives "samples 5 to 12 repeat the last value".
    const char *value = first == 1 ? "are 0" : "repeat the last value";
    if (first == total)
        std::printf("sample %" PRIu64 " %s\n", first, first == 1 ? "is 0" : "repeats the last value");
    else
        std::printf("samples %" PRIu64 " to %" PRIu64 " %s\n", first, total, value);
}

// A byte that stopped the reader, shown so that it can be found in the file.
void print_byte(unsigned char c)
{
    // Only visible ASCII is shown as itself; a space, a control byte or one from 0x7F up would be
    // unreadable in quotes, so 0xEF prints as "byte 0xEF".
    if (c > 0x20 && c < 0x7F)
        std::printf("'%c'", c);
    else
        std::printf("byte 0x%02X", unsigned(c));
}

const char *dimension_name(fault_place place) { return place == fault_place::rows ? "row count" : "column count"; }

void print_dimension_fault(const input_fault &f)
{
    const char *name = dimension_name(f.place);
    switch (f.kind) {
    case fault_kind::end:
        std::printf("Input ends before the %s; the image is empty\n", name);
        return;
    case fault_kind::stray:
        std::printf("Line %" PRIu64 ": ", f.line);
        print_byte(f.byte);
        std::printf(" is not a number; no %s, so the image is empty\n", name);
        return;
    case fault_kind::sign_alone:
        std::printf("Line %" PRIu64 ": a sign has no digits after it; no %s, so the image is empty\n", f.line, name);
        return;
    case fault_kind::out_of_range:
        // Unlike the other dimension faults this one leaves a usable count, so the message gives
        // the value taken instead of calling the image empty.
        std::printf("Line %" PRIu64 ": the %s is not within 0 to 65535; it is taken as %u\n", f.line, name,
                    unsigned(f.value));
        return;
    case fault_kind::none:
        return;
    }
}

void print_sample_fault(const input_fault &f, std::uint64_t total)
{
    switch (f.kind) {
    case fault_kind::end:
        std::printf("Input ends at sample %" PRIu64 " of %" PRIu64 "; ", f.sample, total);
        print_rest(f.sample, total);
        return;
    case fault_kind::stray:
        std::printf("Line %" PRIu64 ": ", f.line);
        print_byte(f.byte);
        std::printf(" is not a number; ");
        print_rest(f.sample, total);
        return;
    case fault_kind::sign_alone:
        std::printf("Line %" PRIu64 ": a sign has no digits after it; ", f.line);
        // Passing the same number twice limits the message to this one sample, where the end of
        // input and a stray byte affect everything up to the total.
        print_rest(f.sample, f.sample);
        return;
    case fault_kind::out_of_range:
    case fault_kind::none:
        return;
    }
}

}  // namespace

void print_usage() { say(usage_text); }
void print_file_not_found() { say("File not found\n"); }
void print_output_not_opened() { say("Could not open output file\n"); }
void print_same_file() { say("Input and output are the same file; nothing was written\n"); }

void print_writing(std::uint16_t rows, std::uint16_t columns)
{
    std::printf("Writing %u x %u samples\n", unsigned(rows), unsigned(columns));
    // Shown now, not at exit: a large grid takes a while.
    std::fflush(stdout);
}

void print_written(const char *output_path, std::uint64_t bytes)
{
    std::printf("Wrote %" PRIu64 " bytes to %s\n", bytes, output_path);
}

void print_write_failed(const char *output_path, int error)
{
    std::printf("Could not write to %s: %s\n", output_path, std::strerror(error));
}

void print_read_failed(const char *input_path, int error)
{
    std::printf("Could not read %s: %s\n", input_path, std::strerror(error));
}

void print_input_fault(const input_fault &fault, std::uint64_t total_samples)
{
    if (fault.place == fault_place::samples)
        print_sample_fault(fault, total_samples);
    else
        print_dimension_fault(fault);
}

int finish(int status)
{
    // The flush reports a failure of what is still buffered, ferror one from an earlier write;
    // either turns even a status of 0 into 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Standard output is where the program speaks; with it gone, this is
        // the only place left to say so.
        std::fputs("quarnel: could not write to standard output\n", stderr);
        return 1;
    }
    return status;
}
