// Files, the console, the wide command line, the core count and console
// control on Windows.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/new_file_notes.h"

namespace {
// One call moves at most this much, which every platform's read and write
// accept in their count argument.
constexpr std::size_t max_transfer = std::size_t(1) << 30;
}

#ifdef __MINGW32__
// The paths are used as given: no wildcard expansion by the runtime.
extern "C" int _dowildcard;
int _dowildcard = 0;
#endif

namespace {

// Paths travel through the program as UTF-8 and reach the file system as
// the UTF-16 it takes, so that any name it can hold can be opened.
constexpr int longest_path = 32768;

bool widen(const char *utf8, wchar_t (&wide)[longest_path])
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, longest_path) > 0;
}

bool same_file(int a, int b)
{
    BY_HANDLE_FILE_INFORMATION x, y;
    HANDLE ha = reinterpret_cast<HANDLE>(_get_osfhandle(a));
    HANDLE hb = reinterpret_cast<HANDLE>(_get_osfhandle(b));
    if (!GetFileInformationByHandle(ha, &x) || !GetFileInformationByHandle(hb, &y))
        return false;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}
}  // namespace

int open_input_file(const char *path, int &fd)
{
    static wchar_t wide[longest_path];
    fd = -1;
    if (!widen(path, wide))
        return EINVAL;
    fd = _wopen(wide, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        // A folder does not open here at all, which the runtime tells as a
        // refusal.
        const int error = errno != 0 ? errno : EIO;
        const DWORD attributes = GetFileAttributesW(wide);
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return error == EACCES && folder ? EISDIR : error;
    }
    struct _stat64 st;
    const int error = _fstat64(fd, &st) != 0 ? EIO : (st.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : 0;
    if (error != 0) {
        _close(fd);
        fd = -1;
    }
    return error;
}

namespace {

// The outputs' new files, which Ctrl-C must not leave behind, by their
// names as the file system takes them.
new_file_notes<wchar_t> pending_removal;

BOOL WINAPI on_console_control(DWORD)
{
    // The files were opened to allow this, so they go as soon as the
    // process that holds them ends, which the next handler sees to.
    remove_noted_files(pending_removal, [](int, const wchar_t *name) { DeleteFileW(name); });
    return FALSE;
}

// The error numbers of the failures a file's creation, rename or removal
// can meet, as the run reports and weighs them.
int error_number(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}


HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int errno_or_io() { return errno != 0 ? errno : EIO; }

}  // namespace

int open_existing_output(const char *path, int &fd)
{
    static wchar_t wide[longest_path];
    fd = -1;
    if (!widen(path, wide))
        return EINVAL;
    fd = _wopen(wide, _O_WRONLY | _O_BINARY);
    return fd >= 0 ? 0 : errno_or_io();
}

int learn_output(int fd, int input_fd, output_facts &facts)
{
    facts = output_facts{};
    HANDLE h = handle_of(fd);
    DWORD mode;
    facts.terminal = GetConsoleMode(h, &mode) != 0;
    facts.same_as_input = same_file(input_fd, fd);
    facts.regular = GetFileType(h) == FILE_TYPE_DISK;
    if (facts.regular) {
        BY_HANDLE_FILE_INFORMATION info;
        facts.one_name = GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1;
        facts.standard_stream = same_file(fd, 1) || same_file(fd, 2);
    }
    return 0;
}

// The image goes to the name as given.
int name_receiving_image(const char *path, char (&target)[output_path_room])
{
    return copy_path(target, path) ? 0 : ENAMETOOLONG;
}

namespace {

// Creates the file `wide`, failing when it is there, and notes it. It may
// be deleted while open, so that Ctrl-C can remove it.
int create_new_file(const wchar_t (&wide)[longest_path], int &fd)
{
    fd = -1;
    HANDLE h = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : error_number(error);
    }
    if (!note_new_file(pending_removal, -1, wide, wcslen(wide))) {
        CloseHandle(h);
        DeleteFileW(wide);
        return ENOMEM;
    }
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd >= 0)
        return 0;
    CloseHandle(h);
    DeleteFileW(wide);
    forget_new_file(pending_removal, -1, wide);
    return EMFILE;
}

}  // namespace

// The new file is named by its whole path: Windows has no folder to open
// and name files in, short of its native calls.
int create_beside(const char *target, bool, int &folder, char (&temporary)[output_path_room], int &fd)
{
    folder = -1;
    std::uint64_t seed = std::uint64_t(GetCurrentProcessId()) << 32 ^ GetTickCount64();
    static wchar_t wide[longest_path];
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        error = replacement_name(target, "/\\:", seed, temporary);
        if (error != 0)
            return error;
        if (!widen(temporary, wide))
            return ENAMETOOLONG;
        error = create_new_file(wide, fd);
    }
    return error;
}

// The new file takes the owner and the permissions the folder gives it.
int copy_attributes(int, int) { return 0; }

int create_output(const char *target, int &fd)
{
    static wchar_t wide[longest_path];
    fd = -1;
    return widen(target, wide) ? create_new_file(wide, fd) : EINVAL;
}

int rename_over(int, const char *temporary, const char *target)
{
    static wchar_t from[longest_path], to[longest_path];
    if (!widen(temporary, from) || !widen(target, to))
        return EIO;
    if (!MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING))
        return error_number(GetLastError());
    forget_new_file(pending_removal, -1, from);
    return 0;
}

int remove_new_file(int, const char *path)
{
    static wchar_t wide[longest_path];
    if (!widen(path, wide))
        return EINVAL;
    const int error = DeleteFileW(wide) ? 0 : error_number(GetLastError());
    forget_new_file(pending_removal, -1, wide);
    return error;
}

void forget_new_file() { forget_last_new_file(pending_removal); }

int sync_file(int fd) { return _commit(fd) == 0 ? 0 : errno_or_io(); }

// NTFS journals a rename itself, and Windows has no call to flush a
// folder.
int sync_folder(int, const char *) { return 0; }

int empty_output(int fd) { return _filelengthi64(fd) == 0 || _chsize_s(fd, 0) == 0 ? 0 : EIO; }

std::ptrdiff_t fill_from_fd(void *source, unsigned char *dst, std::size_t cap)
{
    int fd = *static_cast<int *>(source);
    const int n = _read(fd, dst, unsigned(cap < max_transfer ? cap : max_transfer));
    return n >= 0 ? n : errno != 0 ? -errno : -EIO;
}

int drain_to_fd(void *sink, const unsigned char *src, std::size_t len)
{
    int fd = *static_cast<int *>(sink);
    while (len > 0) {
        int n = _write(fd, src, unsigned(len < max_transfer ? len : max_transfer));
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

bool is_regular_file(int fd)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

int open_standard_input()
{
    _setmode(0, _O_BINARY);
    return 0;
}

output_open open_standard_output(int input_fd, output_file &out)
{
    DWORD mode;
    if (GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(1)), &mode) != 0)
        return output_open::terminal;
    if (same_file(input_fd, 1))
        return output_open::same_as_input;
    _setmode(1, _O_BINARY);
    out.fd = 1;
    out.way = output_way::direct;
    return output_open::ok;
}

bool shares_destination(int fd, int other) { return same_file(fd, other); }

bool write_to_console(std::FILE *stream, const char *utf8, std::size_t length)
{
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    if (GetConsoleMode(h, &mode) == 0)
        return false;
    // The console takes UTF-16 and shows every script; bytes in the
    // program's code page would show a UTF-8 name as mojibake.
    wchar_t wide[2048];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, int(length), wide, 2048);
    std::fflush(stream);
    DWORD written;
    if (n > 0)
        WriteConsoleW(h, wide, DWORD(n), &written, nullptr);
    return true;
}

char **utf8_arguments(int argc, wchar_t **wide)
{
    char **argv = static_cast<char **>(std::calloc(std::size_t(argc) + 1, sizeof(char *)));
    for (int k = 0; argv != nullptr && k < argc; ++k) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, nullptr, 0, nullptr, nullptr);
        argv[k] = n > 0 ? static_cast<char *>(std::malloc(std::size_t(n))) : nullptr;
        if (argv[k] == nullptr)
            return nullptr;
        WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, argv[k], n, nullptr, nullptr);
    }
    return argv;
}

// The runtime gives a missing standard handle no descriptor, and files
// opened later do not take its place.
void reserve_standard_descriptors() {}

std::int64_t regular_file_size(int fd)
{
    return is_regular_file(fd) ? std::int64_t(_filelengthi64(fd)) : -1;
}

unsigned available_cores()
{
    DWORD_PTR process, system;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 1;
    unsigned n = 0;
    for (; process != 0; process &= process - 1)
        ++n;
    return n;
}

bool standard_error_is_a_terminal()
{
    // _isatty is true for NUL too; only a console has a console mode.
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int close_file(int fd) { return _close(fd) == 0 ? 0 : errno != 0 ? errno : EIO; }

int duplicate_descriptor(int fd, int &copy)
{
    copy = _dup(fd);
    return copy >= 0 ? 0 : errno != 0 ? errno : EBADF;
}

int file_offset(int fd, std::uint64_t &position)
{
    const std::int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    position = at >= 0 ? std::uint64_t(at) : 0;
    return at >= 0 ? 0 : errno != 0 ? errno : ESPIPE;
}

int seek_file(int fd, std::uint64_t position)
{
    const auto at = static_cast<std::int64_t>(position);
    return _lseeki64(fd, at, SEEK_SET) == at ? 0 : errno != 0 ? errno : ESPIPE;
}

void handle_signals() { SetConsoleCtrlHandler(on_console_control, TRUE); }


void widen_pipe(int, std::size_t) {}
