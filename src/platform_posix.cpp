// Files, the terminal, the core count and signals on POSIX systems.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One call moves at most this much, which every platform's read and write
// accept in their count argument.
constexpr std::size_t max_transfer = std::size_t(1) << 30;
}

int open_input_file(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

output_open open_output_file(const char *path, int input_fd, int &fd, bool &created)
{
    // Opened without O_TRUNC, so that the input is still whole if this turns
    // out to be the same file; comparing the open files leaves no gap for the
    // path to change in between. Whether this run made the file is known
    // from O_EXCL, so that a run that writes nothing can leave no file.
    fd = open(path, O_WRONLY | O_CLOEXEC);
    created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
    }
    if (fd < 0 && errno == EEXIST)
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return output_open::failed;
    struct stat in_st, out_st;
    if (fstat(input_fd, &in_st) != 0 || fstat(fd, &out_st) != 0) {
        close(fd);
        fd = -1;
        return output_open::failed;
    }
    const bool holds_data = S_ISREG(out_st.st_mode) || S_ISBLK(out_st.st_mode);
    if (holds_data && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino) {
        close(fd);
        fd = -1;
        return output_open::same_as_input;
    }
    return output_open::ok;
}

bool empty_output_file(int fd)
{
    // Devices and pipes have nothing to empty, and neither has an empty
    // file: truncating one anyway would make some file systems (ext4) flush
    // the whole new image to disk when it is closed, as if it replaced an
    // old file.
    struct stat st;
    return fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size == 0 || ftruncate(fd, 0) == 0);
}

void remove_created_file(const char *path) { unlink(path); }

std::ptrdiff_t fill_from_fd(void *source, unsigned char *dst, std::size_t cap)
{
    int fd = *static_cast<int *>(source);
    for (;;) {
        ssize_t n = read(fd, dst, cap < max_transfer ? cap : max_transfer);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return errno != 0 ? -errno : -EIO;
    }
}

int drain_to_fd(void *sink, const unsigned char *src, std::size_t len)
{
    int fd = *static_cast<int *>(sink);
    while (len > 0) {
        ssize_t n = write(fd, src, len < max_transfer ? len : max_transfer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno != 0 ? errno : EIO;
        // A write that takes nothing and reports nothing is a full disk.
        if (n == 0)
            return ENOSPC;
        src += n;
        len -= std::size_t(n);
    }
    return 0;
}

int open_standard_input() { return 0; }

output_open open_standard_output(int input_fd, int &fd)
{
    fd = -1;
    if (isatty(1))
        return output_open::terminal;
    struct stat in_st, out_st;
    if (fstat(input_fd, &in_st) != 0 || fstat(1, &out_st) != 0)
        return output_open::failed;
    const bool holds_data = S_ISREG(out_st.st_mode) || S_ISBLK(out_st.st_mode);
    if (holds_data && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
        return output_open::same_as_input;
    // What standard output already holds is the caller's redirection to
    // decide (`>` empties it, `>>` appends), not this program's.
    fd = 1;
    return output_open::ok;
}

bool write_to_console(std::FILE *, const char *, std::size_t) { return false; }

bool shares_destination(int fd, int other)
{
    struct stat a, b;
    if (fstat(fd, &a) != 0 || fstat(other, &b) != 0 || S_ISCHR(a.st_mode))
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void reserve_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is taken, which is this one.
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd)
            close(null);
    }
}

std::int64_t regular_file_size(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? std::int64_t(st.st_size) : -1;
}

unsigned available_cores()
{
#ifdef __linux__
    // The cores of the affinity mask, as taskset or a container gives them,
    // not every core of the machine.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(CPU_COUNT(&set));
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

bool standard_error_is_a_terminal() { return isatty(2) != 0; }

// Linux closes the descriptor even when close is interrupted.
int close_file(int fd) { return close(fd) == 0 || errno == EINTR ? 0 : errno != 0 ? errno : EIO; }

void ignore_write_signals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

