#include "platform/file_ranges.h"

#include <cerrno>

// Windows keeps the read-ahead ring and the ordered writer for every file:
// nothing here is called while ranged_files_supported() is false.
bool ranged_files_supported() { return false; }

bool names_regular_file_or_nothing(const char *) { return false; }

bool is_regular_file_fd(int) { return false; }

int read_range(int, unsigned char *, std::size_t, std::uint64_t, std::size_t &got)
{
    got = 0;
    return ENOSYS;
}

int write_range(int, const unsigned char *, std::size_t, std::uint64_t, std::size_t &written)
{
    written = 0;
    return ENOSYS;
}

int write_pieces(int, const byte_piece *, std::size_t, std::uint64_t, std::size_t &written)
{
    written = 0;
    return ENOSYS;
}

int reserve_file_space(int, std::uint64_t) { return ENOSYS; }

int truncate_file(int, std::uint64_t) { return ENOSYS; }
