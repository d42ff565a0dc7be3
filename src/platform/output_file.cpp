#include "platform/output_file.h"

#include <cerrno>

output_choice choose_output(const output_facts &f)
{
    if (f.terminal)
        return output_choice::terminal;
    if (f.same_as_input)
        return output_choice::same_as_input;
    if (!f.regular)
        return output_choice::direct;
    // A file with other names would lose them all to a rename; one that is
    // the standard output or error is the caller's to have written into.
    if (!f.one_name || f.standard_stream || f.mounted)
        return output_choice::in_place;
    return output_choice::replacing;
}

namespace {

// The new file for out.target, given the attributes of the output open on
// old_fd (-1 when there is none). Where the run may not give it the old
// file's owner and group (another user's file it may write), there is
// none: the old file is written in place rather than change hands.
bool create_replacement(const output_calls &calls, output_file &out, int old_fd)
{
    int fd = -1;
    if (calls.create_beside(out.target, old_fd >= 0, out.temporary, fd) != 0) {
        out.temporary[0] = '\0';
        return false;
    }
    if (old_fd >= 0 && calls.copy_attributes(fd, old_fd) != 0) {
        calls.close(fd);
        calls.remove_new_file(out.temporary);
        out.temporary[0] = '\0';
        return false;
    }
    out.fd = fd;
    out.way = output_way::replacing;
    out.fresh = true;
    return true;
}

}  // namespace

output_open open_output_file(const char *path, int input_fd, output_file &out, const output_calls &calls)
{
    // Opened without emptying it, so that the input is still whole if this
    // turns out to be the same file, and an output the user may not write
    // is refused before anything else; comparing the open files leaves no
    // gap for the path to change in between.
    int fd = -1;
    const int error = calls.open_existing(path, fd);
    if (error != 0) {
        if (error != ENOENT)
            return output_open::failed;
        // Not there yet, or a link that leads to no file: the file at the
        // end of the links is made whole or not at all.
        if (calls.name_receiving(path, out.target) && create_replacement(calls, out, -1))
            return output_open::ok;
        if (out.target[0] == '\0' && !copy_path(out.target, path))
            return output_open::failed;
        if (calls.create_output(out.target, out.fd) != 0)
            return output_open::failed;
        out.way = output_way::in_place;
        out.created = true;
        out.fresh = true;
        return output_open::ok;
    }
    output_facts facts;
    if (calls.learn(fd, input_fd, facts) != 0) {
        calls.close(fd);
        return output_open::failed;
    }
    switch (choose_output(facts)) {
    case output_choice::terminal:
        calls.close(fd);
        return output_open::terminal;
    case output_choice::same_as_input:
        calls.close(fd);
        return output_open::same_as_input;
    case output_choice::direct:
        out.fd = fd;
        out.way = output_way::direct;
        return output_open::ok;
    case output_choice::replacing:
        if (calls.name_receiving(path, out.target) && create_replacement(calls, out, fd)) {
            out.existing_fd = fd;
            return output_open::ok;
        }
        break;
    case output_choice::in_place:
        break;
    }
    out.fd = fd;
    out.way = output_way::in_place;
    return output_open::ok;
}

bool begin_output(output_file &out, const output_calls &calls)
{
    out.begun = true;
    if (out.way != output_way::in_place || out.fresh)
        return true;
    return calls.empty(out.fd) == 0;
}

int commit_output(output_file &out, const output_calls &calls)
{
    // The old file stays open until now, so that it is the one a rename
    // replaces; Windows cannot replace a file that is open.
    if (out.existing_fd >= 0)
        calls.close(out.existing_fd);
    out.existing_fd = -1;
    if (out.way != output_way::replacing || out.temporary[0] == '\0')
        return 0;
    const int error = calls.rename_over(out.temporary, out.target);
    if (error != 0)
        calls.remove_new_file(out.temporary);
    out.temporary[0] = '\0';
    return error;
}

void discard_output(output_file &out, const output_calls &calls)
{
    if (out.existing_fd >= 0)
        calls.close(out.existing_fd);
    out.existing_fd = -1;
    if (out.way == output_way::replacing && out.temporary[0] != '\0') {
        calls.remove_new_file(out.temporary);
        out.temporary[0] = '\0';
    } else if (out.way == output_way::in_place && out.created && !out.begun) {
        calls.remove_new_file(out.target);
    }
}
