#pragma once
// A set of outputs written by one run and committed together, as the
// tiles of one image are: every member goes to a new file beside its name
// (open_replacement, output_file.h), and the names receive them only once
// every member is complete. Until then each name keeps what it held, and a
// run that fails or is interrupted leaves every one as it was and no new
// file (the signal handler removes all of the set's).
#include <cstddef>
#include <memory>

#include "platform/output_file.h"

struct set_member {
    int fd = -1;                        // the new file, open until the set is committed or discarded
    int folder = -1;                    // its folder, where the system opens one
    std::unique_ptr<char[]> target;     // the name that receives it
    std::unique_ptr<char[]> temporary;  // the new file's path
};

struct output_set {
    std::unique_ptr<set_member[]> members;
    std::size_t count = 0;  // members opened so far
    std::size_t room = 0;
    bool sync = false;  // every new file reaches the disk before the first rename, the folders after the last
    std::size_t renamed = 0;  // after the commit: the members under their names
};

/// Has the room for `count` members; false when the memory cannot be had.
bool reserve_output_set(output_set &set, std::size_t count);

/// Opens `path` as the set's next member (see open_replacement). On a
/// refusal nothing of it stays open; the members before it stay the set's,
/// to be discarded.
member_refusal add_to_output_set(output_set &set, const char *path, int input_fd, int &error,
                                 const output_calls &calls = output_calls{});

/// Closes every member's new file (with set.sync, flushed to the disk
/// first) and renames each over its name, in order. Returns 0, or the
/// error number of the first that failed, with that member in `failed`:
/// after a failed close nothing is renamed; after a failed rename the
/// members before it are in place, and the new files of that one and of
/// those after it are removed. With set.sync the folders are flushed last;
/// a failure there leaves every member in place.
int commit_output_set(output_set &set, std::size_t &failed, const output_calls &calls = output_calls{});

/// Closes and removes every member's new file, leaving every name as the
/// run found it.
void discard_output_set(output_set &set, const output_calls &calls = output_calls{});
