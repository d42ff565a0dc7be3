#pragma once
// The output file's life, decided once for every system: which way the
// image reaches the output's name, and the steps that open, begin, commit
// or discard it. The steps are made of a few small calls on the system
// (output_calls), which platform_posix.cpp and platform_win32.cpp define;
// tests put in their own.
#include <cstdint>

#include "platform/replacement_name.h"

enum class output_open {
    ok,
    failed,         // the output does not open, or cannot be created
    no_new_file,    // the output's new file cannot be made beside it, nor the output written in place
    same_as_input,
    terminal,
};

/// What opening the output came to, with the error number of a failure.
struct output_opened {
    output_open result = output_open::ok;
    int error = 0;
};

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
/// begin_output; a new file is only ever seen under the output's name
/// whole, or, where it had to be created under that name, removed unless it
/// is.
struct output_file {
    int fd = -1;  // where the image is written
    output_way way = output_way::direct;
    bool fresh = false;      // fd is an empty regular file this run made, holding nothing else
    bool created = false;    // in place: this run created the file at `target`
    int refused_beside = 0;  // in place: the error of the folder that took no new file, or 0
    int existing_fd = -1;    // replacing: the output as it was, open until it is replaced
    int folder = -1;         // replacing: the new file's folder, where the system opens one
    bool sync = false;       // asked before the open: the image reaches the disk before commit_output returns
    int sync_fd = -1;        // with sync: a second descriptor on the image's file, which outlives the run's
    char target[output_path_room] = "";     // the name that receives the image, links followed
    char temporary[output_path_room] = "";  // replacing: the new file's path
};

/// What the system tells of an output that opened for writing.
struct output_facts {
    bool terminal = false;         // a terminal or console
    bool same_as_input = false;    // a regular file or block device that is the input itself
    bool regular = false;          // a regular file on a disk
    bool one_name = false;         // a regular file with no other name (hard link)
    bool standard_stream = false;  // a regular file that is the standard output or error
    bool mounted = false;          // a regular file mounted on its name, which no rename can replace
};

/// How an output that opened is to be written, or why it is refused.
enum class output_choice : std::uint8_t { terminal, same_as_input, direct, in_place, replacing };

/// The way for an output with `facts`: a terminal is refused, and so is the
/// input itself; what is no regular file is written directly; a regular
/// file that a rename would rob of a name, or that is the caller's own
/// standard stream, or that no rename can replace, is written in place;
/// any other is replaced by a new file.
output_choice choose_output(const output_facts &facts);

// The system's calls that the steps are made of, one definition a system.
// Each returns 0 or the error number of what failed. The new file is noted,
// while it exists under its name, for the signal handler to remove (see
// handle_signals).

/// Opens an existing output for writing, neither creating nor emptying it.
int open_existing_output(const char *path, int &fd);
/// The facts of the output open on fd, for a run reading input_fd.
int learn_output(int fd, int input_fd, output_facts &facts);
/// The name that receives the image (links followed, where the system has
/// them), into `target`.
int name_receiving_image(const char *path, char (&target)[output_path_room]);
/// Creates the new file beside `target`, and notes it: its path into
/// `temporary`, and its folder, where the system opens one to make it by
/// its own name, into `folder` (else -1). `replacing` tells that an existing file will be replaced,
/// so that the new file is not open to others before it has that file's
/// attributes. A folder that takes no new file answers EACCES, EPERM or
/// EROFS.
int create_beside(const char *target, bool replacing, int &folder, char (&temporary)[output_path_room], int &fd);
/// Gives the new file on fd what the file on old_fd has that a rename would
/// lose: owner, group and permission bits, where the system has them, and
/// the extended attributes it may copy, where it has those (a refusal of
/// one of these is no failure).
int copy_attributes(int fd, int old_fd);
/// Creates `target` itself, failing when it is there, and notes it.
int create_output(const char *target, int &fd);
/// Renames the new file `temporary` over `target`, both in `folder` where
/// there is one; once it is renamed it is no longer noted.
int rename_over(int folder, const char *temporary, const char *target);
/// Removes a file the run made, in `folder` where there is one (else -1),
/// and forgets the note of it.
int remove_new_file(int folder, const char *path);
/// Forgets the note of a file the run made: it is complete.
void forget_new_file();
/// Empties the file on fd, leaving an empty one untouched.
int empty_output(int fd);
/// Flushes the file on fd to the disk.
int sync_file(int fd);
/// Flushes to the disk the folder that holds `target`, `folder` where
/// there is one, so that a name made or renamed in it stays after a power
/// cut; nothing where the system keeps such a change safe itself.
int sync_folder(int folder, const char *target);
/// A second descriptor on fd's file, sharing its position, into `copy`;
/// returns 0, or the error number when there is none to be had.
int duplicate_descriptor(int fd, int &copy);
/// Closes fd; returns 0, or the error number the close reports.
int close_file(int fd);

/// The calls the steps make: the system's, unless a test puts in its own.
struct output_calls {
    int (*open_existing)(const char *path, int &fd) = open_existing_output;
    int (*learn)(int fd, int input_fd, output_facts &facts) = learn_output;
    int (*name_receiving)(const char *path, char (&target)[output_path_room]) = name_receiving_image;
    int (*create_beside)(const char *target, bool replacing, int &folder, char (&temporary)[output_path_room],
                         int &fd) = ::create_beside;
    int (*copy_attributes)(int fd, int old_fd) = ::copy_attributes;
    int (*create_output)(const char *target, int &fd) = ::create_output;
    int (*rename_over)(int folder, const char *temporary, const char *target) = ::rename_over;
    int (*remove_new_file)(int folder, const char *path) = ::remove_new_file;
    void (*forget_new_file)() = ::forget_new_file;
    int (*empty)(int fd) = empty_output;
    int (*sync_file)(int fd) = ::sync_file;
    int (*sync_folder)(int folder, const char *target) = ::sync_folder;
    int (*duplicate)(int fd, int &copy) = duplicate_descriptor;
    int (*close)(int fd) = close_file;
};

/// Whether a new file that could not be made beside the output, for
/// `error`, was refused by the folder itself (its permissions, a read-only
/// mount): the one failure after which an output that opened for writing
/// is written in place.
bool folder_refuses_new_files(int error);

/// Opens the output for writing. An existing output must open for writing
/// (a read-only file is refused, never replaced), and is not yet emptied.
/// A regular file chosen to be replaced, and a name that is not there yet
/// (or a link that leads to none), get a new file beside them, named
/// `.NAME.XXXXXX.part`, with the old file's attributes. Where the folder
/// refuses it, an existing file is written in place (refused_beside says
/// why) and a new name is created as it is; another user's file, which
/// a new file could not be given the owner of, is written in place too.
/// Any other failure to make the new file is no_new_file, with nothing
/// touched. When emptying the output would destroy the input, a regular
/// file or block device that is the input itself (by any path, link or
/// device name) is closed untouched and the result is same_as_input; a
/// character device such as /dev/null may be both, since nothing on it can
/// be lost. A terminal is refused. With out.sync, a regular file is held by
/// a second descriptor, for the commit to flush.
output_opened open_output_file(const char *path, int input_fd, output_file &out,
                               const output_calls &calls = output_calls{});

/// Why an output that is one of a set (output_set.h) cannot be written:
/// such an output is only ever replaced by a new file beside it.
enum class member_refusal : std::uint8_t {
    none,
    not_opened,       // the existing file does not open for writing (error)
    terminal,         // a terminal or console
    same_as_input,    // the input itself
    not_regular,      // a FIFO, a device: no file to replace
    other_names,      // a file with other names (hard links), which a rename would part
    standard_stream,  // the standard output or error
    mounted,          // mounted on its name, which no rename can replace
    no_new_file,      // no new file can be had beside it, or given its attributes (error)
};

/// Opens `path` to be replaced, and only so: a new file beside it, with
/// the old file's attributes, or beside the name that is not there yet;
/// the old file is closed again at once. What open_output_file would write
/// in place or directly is refused, with the error number in `error` where
/// there is one.
member_refusal open_replacement(const char *path, int input_fd, output_file &out, int &error,
                                const output_calls &calls = output_calls{});

/// Called once the dimensions are read, before the image's first byte:
/// empties a file written in place. Returns 0, or the error number of the
/// failure.
int begin_output(output_file &out, const output_calls &calls = output_calls{});

/// Puts the complete image under the output's name, once its descriptor is
/// closed: the new file is renamed over the output. With out.sync, the
/// image is flushed to the disk first, and the folder after a name was
/// made or renamed in it. Returns 0, or the error number of the failure,
/// after which the output is as it was, but for a folder that could not be
/// flushed: the image is then under the output's name.
int commit_output(output_file &out, const output_calls &calls = output_calls{});

/// Leaves the output as the run found it, as far as it can, once its
/// descriptor is closed: the new file is removed, and so is a file the run
/// created in place.
void discard_output(output_file &out, const output_calls &calls = output_calls{});
