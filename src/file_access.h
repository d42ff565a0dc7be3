#pragma once
// The files of one run, opened as binary on every platform: the reader
// applies the text rules itself, so a file reads the same everywhere.
#include <cstddef>

/// Opens the input for reading. Returns -1 when it cannot be opened or is a
/// directory.
int open_input_file(const char *path);

enum class output_open { ok, failed, same_as_input };

/// Opens the output for writing, created or emptied, unless it is the input
/// file itself (by any path, link or device name): that file is then left
/// untouched and the result is same_as_input.
output_open open_output_file(const char *path, int input_fd, int &fd);

/// fill_function and drain_function over a file descriptor; the source or
/// sink is a pointer to the int descriptor.
std::ptrdiff_t fill_from_fd(void *source, unsigned char *dst, std::size_t cap);
bool drain_to_fd(void *sink, const unsigned char *src, std::size_t len);

/// True when fd is a regular file on disk, whose reads never wait for a
/// writer.
bool is_regular_file(int fd);

/// Closes fd; false, with errno set, when the close reports an error.
bool close_file(int fd);

/// Makes a file-size limit a failed write that the run reports, rather than
/// a signal that ends the process before it can say so.
void ignore_file_size_signal();
