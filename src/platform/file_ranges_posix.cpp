#include "platform/file_ranges.h"

#include <algorithm>
#include <cerrno>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// One call moves at most this much, which every platform accepts.
constexpr std::size_t max_transfer = std::size_t(1) << 30;

int error_or_io() { return errno != 0 ? errno : EIO; }
}  // namespace

bool ranged_files_supported() { return true; }

bool names_regular_file_or_nothing(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

bool is_regular_file_fd(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int read_range(int fd, unsigned char *dst, std::size_t length, std::uint64_t offset, std::size_t &got)
{
    got = 0;
    while (got < length) {
        const std::size_t want = length - got < max_transfer ? length - got : max_transfer;
        const ssize_t n = pread(fd, dst + got, want, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_or_io();
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return 0;
}

int write_range(int fd, const unsigned char *src, std::size_t length, std::uint64_t offset, std::size_t &written)
{
    written = 0;
    while (written < length) {
        const std::size_t want = length - written < max_transfer ? length - written : max_transfer;
        const ssize_t n = pwrite(fd, src + written, want, off_t(offset + written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_or_io();
        if (n == 0)
            return ENOSPC;
        written += std::size_t(n);
    }
    return 0;
}

int write_pieces(int fd, const byte_piece *pieces, std::size_t count, std::uint64_t offset, std::size_t &written)
{
    // One pwritev takes the file's lock once for all the pieces. A short
    // write leaves a piece begun: `done` is how much of pieces[0] is.
    constexpr std::size_t most_pieces = IOV_MAX < 64 ? IOV_MAX : 64;
    written = 0;
    std::size_t done = 0;
    while (count > 0) {
        if (done == pieces[0].length) {
            ++pieces;
            --count;
            done = 0;
            continue;
        }
        iovec vectors[most_pieces];
        std::size_t n = 0, bytes = 0;
        for (; n < count && n < most_pieces && bytes < max_transfer; ++n) {
            const std::size_t skip = n == 0 ? done : 0;
            const std::size_t take = std::min(pieces[n].length - skip, max_transfer - bytes);
            vectors[n].iov_base = const_cast<unsigned char *>(pieces[n].bytes + skip);
            vectors[n].iov_len = take;
            bytes += take;
        }
        const ssize_t got = pwritev(fd, vectors, int(n), off_t(offset + written));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return error_or_io();
        if (got == 0)
            return ENOSPC;
        written += std::size_t(got);
        // Past the pieces written whole.
        std::size_t left = std::size_t(got);
        while (left > 0) {
            const std::size_t rest = pieces[0].length - done;
            if (left < rest) {
                done += left;
                break;
            }
            left -= rest;
            ++pieces;
            --count;
            done = 0;
        }
    }
    return 0;
}

int reserve_file_space(int fd, std::uint64_t size)
{
#ifdef __linux__
    // Without the reservation, writes at scattered offsets make ext4 find
    // blocks for each one as it comes; with it the blocks are there, and
    // the writes only fill them.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0)
        return 0;
    return error_or_io();
#else
    (void)fd;
    (void)size;
    return EOPNOTSUPP;
#endif
}

int truncate_file(int fd, std::uint64_t size) { return ftruncate(fd, off_t(size)) != 0 ? error_or_io() : 0; }
