#pragma once
// Reading and writing a file at given offsets, without moving its position,
// so that several threads can each work on their own part of one file.
// Every call returns 0 or the error number of what failed.
#include <cstddef>
#include <cstdint>

/// True where this platform reads and writes at offsets.
bool ranged_files_supported();

/// True when `path` names a regular file or nothing yet, so that the run
/// would write its image into a regular file of its own opening.
bool names_regular_file_or_nothing(const char *path);

/// True when fd is a regular file.
bool is_regular_file_fd(int fd);

/// Reads up to `length` bytes at `offset` into dst, as many as the file
/// holds there; `got` is how many, fewer only at the end of the file.
int read_range(int fd, unsigned char *dst, std::size_t length, std::uint64_t offset, std::size_t &got);

/// Writes all `length` bytes of src at `offset`; `written` is how many
/// were, fewer only when it fails.
int write_range(int fd, const unsigned char *src, std::size_t length, std::uint64_t offset, std::size_t &written);

/// Bytes to write, one run of them among others.
struct byte_piece {
    const unsigned char *bytes;
    std::size_t length;
};

/// Writes `count` pieces one after another from `offset` on, in as few
/// calls as the system takes; `written` is how many bytes were, fewer only
/// when it fails.
int write_pieces(int fd, const byte_piece *pieces, std::size_t count, std::uint64_t offset, std::size_t &written);

/// Sets aside room on the disk for the first `size` bytes of the file
/// without changing its size, so that writes in any order find their
/// blocks ready. Where that is refused or not supported, an error number.
int reserve_file_space(int fd, std::uint64_t size);

/// Cuts the file to `size` bytes.
int truncate_file(int fd, std::uint64_t size);
