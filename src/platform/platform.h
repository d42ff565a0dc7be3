#pragma once
// What differs between systems, one file per platform (platform_posix.cpp,
// platform_win32.cpp): the files of one run, the console or terminal, the
// wide command line, the core count and signals. Files are opened as binary
// everywhere: the reader applies the text rules itself, so a file reads the
// same on every platform.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/output_file.h"

/// Opens the input for reading, into fd. Returns 0, or the error number:
/// EISDIR for a directory.
int open_input_file(const char *path, int &fd);

/// The output for a path of "-": standard output, as binary, never emptied
/// (that is the redirection's to decide). Refused when it is a terminal
/// (terminal) or the input file (same_as_input).
output_open open_standard_output(int input_fd, output_file &out);

/// The input for a path of "-": standard input, read as binary.
int open_standard_input();

/// fill_function and drain_function over a file descriptor; the source or
/// sink is a pointer to the int descriptor.
std::ptrdiff_t fill_from_fd(void *source, unsigned char *dst, std::size_t cap);
int drain_to_fd(void *sink, const unsigned char *src, std::size_t len);

#ifdef _WIN32
/// True when fd is a regular file on disk, whose reads never wait for a
/// writer.
bool is_regular_file(int fd);
#endif

/// True when bytes written to fd end up in the same file, pipe or socket
/// as bytes written to `other` (a standard descriptor): text written to
/// `other` would then land inside the image. A character device (a terminal,
/// /dev/null) is never such a place: it holds no image to corrupt.
bool shares_destination(int fd, int other);

/// Writes a line of UTF-8 text to `stream` as the console's own text, when
/// the stream is a console that needs it (Windows); false, with nothing
/// written, when the stream takes the bytes as they are.
bool write_to_console(std::FILE *stream, const char *utf8, std::size_t length);

#ifdef _WIN32
/// The command line as UTF-8, from the UTF-16 one Windows keeps; null when
/// the memory cannot be had.
char **utf8_arguments(int argc, wchar_t **wide);
#endif

/// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
/// no file of the run can become one of them and receive text meant for
/// the console.
void reserve_standard_descriptors();

/// The size of fd when it is a regular file, else -1.
std::int64_t regular_file_size(int fd);

/// The cores this process may run on.
unsigned available_cores();

/// True when standard error is a terminal (on Windows, a console), where a
/// progress line can be redrawn in place.
bool standard_error_is_a_terminal();

/// fd's position in its file, into `position`; returns 0, or the error
/// number (a pipe has none).
int file_offset(int fd, std::uint64_t &position);

/// Moves fd to `position` in its file; returns 0, or the error number.
int seek_file(int fd, std::uint64_t position);

/// Makes a file-size limit, or a reader that went away, a failed write that
/// the run reports, rather than a signal that ends the process before it
/// can say so; and makes an interrupt (SIGINT, SIGTERM, SIGHUP, or Ctrl-C on
/// a console) remove the outputs' new files before the process ends by it.
void handle_signals();

/// Asks for a pipe buffer of `size` bytes when fd is a pipe, so that the
/// program at the other end runs on instead of stopping every 64 KiB;
/// changes nothing where the size cannot be set (not a pipe, not Linux).
void widen_pipe(int fd, std::size_t size);
