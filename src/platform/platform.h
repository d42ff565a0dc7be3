#pragma once
// What differs between systems, one file per platform (platform_posix.cpp,
// platform_win32.cpp): the files of one run, the console or terminal, the
// wide command line, the core count and signals. Files are opened as binary
// everywhere: the reader applies the text rules itself, so a file reads the
// same on every platform.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/replacement_name.h"

/// Opens the input for reading. Returns -1 when it cannot be opened or is a
/// directory.
int open_input_file(const char *path);

enum class output_open { ok, failed, same_as_input, terminal };

/// How the image reaches the output's name.
enum class output_way : std::uint8_t {
    direct,     // a FIFO, a device, standard output: written as they are
    in_place,   // the file itself, emptied first: it has other names (hard
                // links), is the standard output or error, or its folder
                // takes no new file
    replacing,  // a new file in the output's folder, renamed over the
                // output once the image is complete
};

/// The output of one run. An existing output is left as it is until
/// begin_output; a new file is only ever seen under the output's name whole.
struct output_file {
    int fd = -1;  // where the image is written
    output_way way = output_way::direct;
    bool fresh = false;    // fd is an empty regular file this run made, holding nothing else
    bool created = false;  // in place: this run created the file at `target`
    bool begun = false;    // begin_output was called
    int existing_fd = -1;  // replacing: the output as it was, open until it is replaced
    char target[output_path_room] = "";     // the name that receives the image, links followed
    char temporary[output_path_room] = "";  // replacing: the new file's name
};

/// Opens the output for writing. An existing output must open for writing
/// (a read-only file is refused, never replaced), and is not yet emptied.
/// A regular file with one name, and a name that is not there yet (or a
/// link that leads to none), get a new file beside them, named
/// `.NAME.XXXXXX.part`, with the old file's permission bits and, where the
/// run may set them, owner and group. When emptying the output would
/// destroy the input, a regular file or block device that is the input
/// itself (by any path, link or device name) is closed untouched and the
/// result is same_as_input; a character device such as /dev/null may be
/// both, since nothing on it can be lost. A terminal is refused.
output_open open_output_file(const char *path, int input_fd, output_file &out);

/// The output for a path of "-": standard output, as binary, never emptied
/// (that is the redirection's to decide). Refused when it is a terminal
/// (terminal) or the input file (same_as_input).
output_open open_standard_output(int input_fd, output_file &out);

/// Called once the dimensions are read, before the image's first byte:
/// empties a file written in place. False when that fails.
bool begin_output(output_file &out);

/// Puts the complete image under the output's name, once its descriptor is
/// closed: the new file is renamed over the output. Returns 0, or the error
/// number of the failure, after which the output is as it was.
int commit_output(output_file &out);

/// Leaves the output as the run found it, as far as it can, once its
/// descriptor is closed: the new file is removed, and so is a file the run
/// created in place before anything was written to it.
void discard_output(output_file &out);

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

/// Closes fd; returns 0, or the error number the close reports.
int close_file(int fd);

/// A second descriptor on fd's file, sharing its position, into `copy`;
/// returns 0, or the error number when there is none to be had.
int duplicate_descriptor(int fd, int &copy);

/// fd's position in its file, into `position`; returns 0, or the error
/// number (a pipe has none).
int file_offset(int fd, std::uint64_t &position);

/// Moves fd to `position` in its file; returns 0, or the error number.
int seek_file(int fd, std::uint64_t position);

/// Makes a file-size limit, or a reader that went away, a failed write that
/// the run reports, rather than a signal that ends the process before it
/// can say so; and makes an interrupt (SIGINT, SIGTERM, SIGHUP, or Ctrl-C on
/// a console) remove the output's new file before the process ends by it.
void handle_signals();

/// Asks for a pipe buffer of `size` bytes when fd is a pipe, so that the
/// program at the other end runs on instead of stopping every 64 KiB;
/// changes nothing where the size cannot be set (not a pipe, not Linux).
void widen_pipe(int fd, std::size_t size);
