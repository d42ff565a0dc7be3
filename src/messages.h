#pragma once
// Everything the program says. All of it goes to standard output, one line
// per message, in the platform's text form.
#include <cstdint>

#include "conversion.h"

void print_usage();
void print_file_not_found();
void print_output_not_opened();
void print_same_file();
void print_writing(std::uint16_t rows, std::uint16_t columns);
void print_written(const char *output_path, std::uint64_t bytes);
void print_write_failed(const char *output_path, int error);
void print_read_failed(const char *input_path, int error);
void print_input_fault(const input_fault &fault, std::uint64_t total_samples);

/// Flushes standard output and returns the exit status: `status`, or 1 when
/// the messages could not be written.
int finish(int status);
