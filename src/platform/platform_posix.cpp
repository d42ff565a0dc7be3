// Files, the terminal, the core count and signals on POSIX systems.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "platform/new_file_notes.h"

namespace {
// One call moves at most this much, which every platform's read and write
// accept in their count argument.
constexpr std::size_t max_transfer = std::size_t(1) << 30;
}

int open_input_file(const char *path, int &fd)
{
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    struct stat st;
    const int error = fstat(fd, &st) != 0 ? (errno != 0 ? errno : EIO) : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        close(fd);
        fd = -1;
    }
    return error;
}

namespace {

bool same_data(const struct stat &a, const struct stat &b)
{
    const bool holds_data = S_ISREG(b.st_mode) || S_ISBLK(b.st_mode);
    return holds_data && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The outputs' new files, which an interrupt must not leave behind, each
// by its folder and its name there.
new_file_notes<char> pending_removal;

const int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The action was reset to the default on entry: raised again, the signal
// ends the process as soon as this returns, and whoever waits for it sees
// which signal it was.
extern "C" void on_interrupt(int signal)
{
    remove_noted_files(pending_removal,
                       [](int folder, const char *name) { unlinkat(folder >= 0 ? folder : AT_FDCWD, name, 0); });
    raise(signal);
}

// Whether the open file is the root of a mount, as a file bound onto a
// name is (a container given one file of its host's): no rename can
// replace it. False where the system cannot tell.
bool mounted_on_its_name(int fd)
{
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx st;
    return statx(fd, "", AT_EMPTY_PATH, 0, &st) == 0 && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)fd;
    return false;
#endif
}

// Keeps the interrupts away from the steps that make, rename or remove the
// new file and note it, so that it is never there unnoted.
struct held_interrupts {
    sigset_t before;
};

void hold_interrupts(held_interrupts &held)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : interrupting_signals)
        sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &held.before);
}

void release_interrupts(const held_interrupts &held) { sigprocmask(SIG_SETMASK, &held.before, nullptr); }

int error_or_io() { return errno != 0 ? errno : EIO; }

// Notes the file `name` in `folder` (a path, for -1) for the handler, the
// interrupts held; when the note cannot be had, the file is closed and
// removed again, and the error is ENOMEM.
int note_file(int folder, const char *name, int &fd)
{
    if (note_new_file(pending_removal, folder, name, std::strlen(name)))
        return 0;
    close(fd);
    fd = -1;
    unlinkat(folder >= 0 ? folder : AT_FDCWD, name, 0);
    return ENOMEM;
}

// A folder is opened only to name files in it, which needs no right to
// read it where the system can say so.
#ifdef O_PATH
constexpr int folder_access = O_PATH;
#else
constexpr int folder_access = O_RDONLY;
#endif

const char *own_name(const char *target)
{
    const char *slash = std::strrchr(target, '/');
    return slash != nullptr ? slash + 1 : target;
}

// Opens the folder of `target`: the new file is made, renamed and removed
// by its own name, relative to the folder, so that however long the path,
// only a name has to fit.
int open_folder(const char *target, int &folder, int access = folder_access)
{
    const char *own = own_name(target);
    char path[output_path_room] = ".";
    if (own != target) {
        // The folder ends before the last slash, or is the root.
        const std::size_t length = own - 1 == target ? 1 : std::size_t(own - 1 - target);
        std::memcpy(path, target, length);
        path[length] = '\0';
    }
    folder = open(path, access | O_DIRECTORY | O_CLOEXEC);
    return folder >= 0 ? 0 : error_or_io();
}


}  // namespace

// The path, or, when it is a symbolic link, the name at the end of its
// chain of links, so that the link stays a link and the file it leads to
// gets the image.
int name_receiving_image(const char *path, char (&name)[output_path_room])
{
    if (!copy_path(name, path))
        return ENAMETOOLONG;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(name, &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        char target[output_path_room];
        const ssize_t n = readlink(name, target, sizeof target - 1);
        if (n <= 0)
            return n < 0 ? error_or_io() : ENOENT;
        target[n] = '\0';
        // A relative link leads from the folder the link stands in.
        const char *slash = std::strrchr(name, '/');
        const std::size_t folder = target[0] == '/' || slash == nullptr ? 0 : std::size_t(slash + 1 - name);
        if (folder + std::size_t(n) >= sizeof name)
            return ENAMETOOLONG;
        std::memcpy(name + folder, target, std::size_t(n) + 1);
    }
    return ELOOP;
}

int open_existing_output(const char *path, int &fd)
{
    fd = open(path, O_WRONLY | O_CLOEXEC);
    return fd >= 0 ? 0 : error_or_io();
}

int learn_output(int fd, int input_fd, output_facts &facts)
{
    facts = output_facts{};
    facts.terminal = isatty(fd) != 0;
    if (facts.terminal)
        return 0;
    struct stat in_st, out_st;
    if (fstat(input_fd, &in_st) != 0 || fstat(fd, &out_st) != 0)
        return error_or_io();
    facts.same_as_input = same_data(in_st, out_st);
    facts.regular = S_ISREG(out_st.st_mode);
    if (facts.regular) {
        facts.one_name = out_st.st_nlink == 1;
        facts.standard_stream = shares_destination(fd, 1) || shares_destination(fd, 2);
        facts.mounted = mounted_on_its_name(fd);
    }
    return 0;
}

int create_beside(const char *target, bool replacing, int &folder, char (&temporary)[output_path_room], int &fd)
{
    fd = -1;
    int error = open_folder(target, folder);
    if (error != 0) {
        folder = -1;
        return error;
    }
    // A file that replaces another is open to its owner alone until it has
    // the other's attributes.
    const mode_t mode = replacing ? 0600 : 0666;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = std::uint64_t(getpid()) << 32 ^ std::uint64_t(now.tv_nsec) ^ std::uint64_t(now.tv_sec);
    error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        error = replacement_name(target, "/", seed, temporary);
        if (error != 0)
            break;
        const char *name = own_name(temporary);
        held_interrupts held;
        hold_interrupts(held);
        fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        error = fd >= 0 ? 0 : error_or_io();
        if (fd >= 0)
            error = note_file(folder, name, fd);
        release_interrupts(held);
    }
    if (error != 0) {
        close(folder);
        folder = -1;
    }
    return error;
}

namespace {

// The extended attributes of the file on old_fd, given to the file on fd:
// a user's tags, and with them the ACLs and security labels that Linux
// keeps there. They are the old file's as much as its bytes, but not what
// the run is for: one the new file may not be given (a label the policy
// refuses, a name only a privileged process sets), or a file system that
// keeps none, leaves it out, and the run goes on.
void copy_extended_attributes(int fd, int old_fd)
{
#ifdef __linux__
    const ssize_t listed = flistxattr(old_fd, nullptr, 0);
    if (listed <= 0)
        return;
    // The system's own limits: a list and a value of at most 64 KiB each.
    constexpr std::size_t most = std::size_t(1) << 16;
    char *names = static_cast<char *>(std::malloc(most));
    char *value = static_cast<char *>(std::malloc(most));
    const ssize_t length = names != nullptr && value != nullptr ? flistxattr(old_fd, names, most) : -1;
    for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names + at)) + 1) {
        const ssize_t size = fgetxattr(old_fd, names + at, value, most);
        if (size >= 0)
            fsetxattr(fd, names + at, value, std::size_t(size), 0);
    }
    std::free(names);
    std::free(value);
#else
    (void)fd;
    (void)old_fd;
#endif
}

// A folder's default ACL gives each file made in it an ACL of its own. An
// old file without one had its permission bits alone say who may use it,
// and so has the new one: the ACL handed down goes before the bits are set.
void drop_inherited_acl(int fd, int old_fd)
{
#ifdef __linux__
    static const char access_acl[] = "system.posix_acl_access";
    if (fgetxattr(old_fd, access_acl, nullptr, 0) < 0 && errno == ENODATA)
        fremovexattr(fd, access_acl);
#else
    (void)fd;
    (void)old_fd;
#endif
}

}  // namespace

int copy_attributes(int fd, int old_fd)
{
    struct stat old;
    if (fstat(old_fd, &old) != 0 || fchown(fd, old.st_uid, old.st_gid) != 0)
        return error_or_io();
    drop_inherited_acl(fd, old_fd);
    if (fchmod(fd, old.st_mode & 0777) != 0)
        return error_or_io();
    // After the permission bits: an ACL sets the group's bits from its
    // mask, as they were on the old file.
    copy_extended_attributes(fd, old_fd);
    return 0;
}

int create_output(const char *target, int &fd)
{
    held_interrupts held;
    hold_interrupts(held);
    fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int error = fd >= 0 ? note_file(-1, target, fd) : error_or_io();
    release_interrupts(held);
    return error;
}

int rename_over(int folder, const char *temporary, const char *target)
{
    held_interrupts held;
    hold_interrupts(held);
    const int error = renameat(folder, own_name(temporary), folder, own_name(target)) == 0 ? 0 : error_or_io();
    if (error == 0)
        forget_new_file(pending_removal, folder, own_name(temporary));
    release_interrupts(held);
    return error;
}

int remove_new_file(int folder, const char *path)
{
    held_interrupts held;
    hold_interrupts(held);
    const char *name = folder >= 0 ? own_name(path) : path;
    const int error = unlinkat(folder >= 0 ? folder : AT_FDCWD, name, 0) == 0 ? 0 : error_or_io();
    forget_new_file(pending_removal, folder, name);
    release_interrupts(held);
    return error;
}

void forget_new_file() { forget_last_new_file(pending_removal); }

int sync_file(int fd) { return fsync(fd) == 0 ? 0 : error_or_io(); }

int sync_folder(int folder, const char *target)
{
    // Flushed through a descriptor that reads it: the one the new file was
    // made through may only name files.
    int fd = -1;
    int error = 0;
    if (folder >= 0) {
        fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        error = fd >= 0 ? 0 : error_or_io();
    } else {
        error = open_folder(target, fd, O_RDONLY);
    }
    if (error != 0)
        return error;
    // A file system that cannot flush a folder says EINVAL: its names are
    // as safe as it makes them.
    error = fsync(fd) == 0 || errno == EINVAL ? 0 : error_or_io();
    close(fd);
    return error;
}

int empty_output(int fd)
{
    // An empty file is not truncated: that would make some file systems
    // (ext4) flush the whole new image to disk when it is closed, as if it
    // replaced an old file.
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_size != 0 && ftruncate(fd, 0) != 0))
        return error_or_io();
    return 0;
}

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

output_open open_standard_output(int input_fd, output_file &out)
{
    if (isatty(1))
        return output_open::terminal;
    struct stat in_st, out_st;
    if (fstat(input_fd, &in_st) != 0 || fstat(1, &out_st) != 0)
        return output_open::failed;
    if (same_data(in_st, out_st))
        return output_open::same_as_input;
    // What standard output already holds is the caller's redirection to
    // decide (`>` empties it, `>>` appends), not this program's.
    out.fd = 1;
    out.way = output_way::direct;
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

int duplicate_descriptor(int fd, int &copy)
{
    copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? 0 : errno != 0 ? errno : EBADF;
}

int file_offset(int fd, std::uint64_t &position)
{
    const off_t at = lseek(fd, 0, SEEK_CUR);
    position = at >= 0 ? std::uint64_t(at) : 0;
    return at >= 0 ? 0 : errno != 0 ? errno : ESPIPE;
}

int seek_file(int fd, std::uint64_t position)
{
    return lseek(fd, off_t(position), SEEK_SET) == off_t(position) ? 0 : errno != 0 ? errno : ESPIPE;
}

void handle_signals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction interrupt = {};
    interrupt.sa_handler = on_interrupt;
    interrupt.sa_flags = int(SA_RESETHAND);
    sigemptyset(&interrupt.sa_mask);
    for (int signal : interrupting_signals) {
        struct sigaction was;
        // One ignored from the start (a job in the background) stays so.
        if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
            sigaction(signal, &interrupt, nullptr);
    }
}

// A pipe holds 64 KiB by default, so the program at the other end stops
// every 64 KiB to wait for this one; 1 MiB, what Linux lets any user ask
// for, lets it run on. Where the size cannot be set (not a pipe, not Linux)
// nothing changes.
void widen_pipe(int fd, std::size_t size)
{
#ifdef F_SETPIPE_SZ
    fcntl(fd, F_SETPIPE_SZ, int(size));
#else
    (void)fd;
    (void)size;
#endif
}
