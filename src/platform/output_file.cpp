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

// Writing in place costs the old file when the run stops early, so it is
// taken only where the folder leaves no other way; a lack of descriptors,
// of room or of inodes, or a name too long, may pass, and the run is better
// stopped with the old file whole.
bool folder_refuses_new_files(int error) { return error == EACCES || error == EPERM || error == EROFS; }

namespace {

int create_replacement(const output_calls &calls, output_file &out, bool replacing)
{
    int fd = -1;
    const int error = calls.create_beside(out.target, replacing, out.folder, out.temporary, fd);
    if (error != 0) {
        out.folder = -1;
        out.temporary[0] = '\0';
        return error;
    }
    out.fd = fd;
    out.way = output_way::replacing;
    out.fresh = true;
    return 0;
}

// Removes the new file, which will not be renamed, and lets go of its
// folder.
void drop_replacement(const output_calls &calls, output_file &out)
{
    if (out.temporary[0] != '\0')
        calls.remove_new_file(out.folder, out.temporary);
    out.temporary[0] = '\0';
    if (out.folder >= 0)
        calls.close(out.folder);
    out.folder = -1;
}

// A name that is not there yet, or a link that leads to no file: the file
// at the end of the links is made whole or not at all.
output_opened open_new_name(const char *path, output_file &out, const output_calls &calls)
{
    int error = calls.name_receiving(path, out.target);
    if (error != 0)
        return {output_open::failed, error};
    error = create_replacement(calls, out, false);
    if (error == 0)
        return {};
    // A folder that is not there, or a name that is one, is the output's
    // own failure to open.
    if (error == ENOENT || error == ENOTDIR || error == EISDIR)
        return {output_open::failed, error};
    if (!folder_refuses_new_files(error))
        return {output_open::no_new_file, error};
    // The folder may yet take the output's own name.
    const int created = calls.create_output(out.target, out.fd);
    if (created != 0)
        return {output_open::failed, created};
    out.way = output_way::in_place;
    out.created = true;
    out.fresh = true;
    out.refused_beside = error;
    return {};
}

// The output opened, and the way the image takes to its name.
output_opened open_way(const char *path, int input_fd, output_file &out, const output_calls &calls)
{
    // Opened without emptying it, so that the input is still whole if this
    // turns out to be the same file, and an output the user may not write
    // is refused before anything else; comparing the open files leaves no
    // gap for the path to change in between.
    int fd = -1;
    int error = calls.open_existing(path, fd);
    if (error == ENOENT)
        return open_new_name(path, out, calls);
    if (error != 0)
        return {output_open::failed, error};
    output_facts facts;
    error = calls.learn(fd, input_fd, facts);
    if (error != 0) {
        calls.close(fd);
        return {output_open::failed, error};
    }
    switch (choose_output(facts)) {
    case output_choice::terminal:
        calls.close(fd);
        return {output_open::terminal};
    case output_choice::same_as_input:
        calls.close(fd);
        return {output_open::same_as_input};
    case output_choice::direct:
        out.fd = fd;
        out.way = output_way::direct;
        return {};
    case output_choice::in_place:
        break;
    case output_choice::replacing:
        error = calls.name_receiving(path, out.target);
        if (error == 0)
            error = create_replacement(calls, out, true);
        if (error == 0 && calls.copy_attributes(out.fd, fd) == 0) {
            out.existing_fd = fd;
            return {};
        }
        if (error == 0) {
            // Where the run may not give the new file the old one's owner
            // and group (another user's file it may write), the old file
            // is written in place rather than change hands.
            calls.close(out.fd);
            drop_replacement(calls, out);
        } else if (folder_refuses_new_files(error)) {
            out.refused_beside = error;
        } else {
            calls.close(fd);
            return {output_open::no_new_file, error};
        }
        break;
    }
    out.fd = fd;
    out.way = output_way::in_place;
    out.fresh = false;
    return {};
}

}  // namespace

output_opened open_output_file(const char *path, int input_fd, output_file &out, const output_calls &calls)
{
    const output_opened opened = open_way(path, input_fd, out, calls);
    if (opened.result != output_open::ok || !out.sync || out.way == output_way::direct)
        return opened;
    // The run's streams close their descriptor before the commit, which
    // flushes the file through this one.
    const int error = calls.duplicate(out.fd, out.sync_fd);
    if (error == 0)
        return opened;
    calls.close(out.fd);
    out.fd = -1;
    discard_output(out, calls);
    return {output_open::failed, error};
}

namespace {

member_refusal refusal_for(const output_facts &f)
{
    switch (choose_output(f)) {
    case output_choice::terminal:
        return member_refusal::terminal;
    case output_choice::same_as_input:
        return member_refusal::same_as_input;
    case output_choice::direct:
        return member_refusal::not_regular;
    case output_choice::in_place:
        return !f.one_name ? member_refusal::other_names
               : f.standard_stream ? member_refusal::standard_stream
                                   : member_refusal::mounted;
    case output_choice::replacing:
        break;
    }
    return member_refusal::none;
}

}  // namespace

member_refusal open_replacement(const char *path, int input_fd, output_file &out, int &error,
                                const output_calls &calls)
{
    int fd = -1;
    error = calls.open_existing(path, fd);
    if (error != 0 && error != ENOENT)
        return member_refusal::not_opened;
    if (error == 0) {
        output_facts facts;
        error = calls.learn(fd, input_fd, facts);
        const member_refusal refused = error != 0 ? member_refusal::not_opened : refusal_for(facts);
        if (refused != member_refusal::none) {
            calls.close(fd);
            return refused;
        }
    }
    error = calls.name_receiving(path, out.target);
    if (error == 0)
        error = create_replacement(calls, out, fd >= 0);
    // Where the new file cannot be given the old one's owner and group,
    // the member is refused, as it cannot be written in place.
    if (error == 0 && fd >= 0) {
        error = calls.copy_attributes(out.fd, fd);
        if (error != 0) {
            calls.close(out.fd);
            out.fd = -1;
            drop_replacement(calls, out);
        }
    }
    // The old file is needed no longer than for its attributes: a set has
    // many members, each holding descriptors until it is committed.
    if (fd >= 0)
        calls.close(fd);
    return error != 0 ? member_refusal::no_new_file : member_refusal::none;
}

int begin_output(output_file &out, const output_calls &calls)
{
    if (out.way != output_way::in_place || out.fresh)
        return 0;
    return calls.empty(out.fd);
}

int commit_output(output_file &out, const output_calls &calls)
{
    // Windows cannot replace a file that is open, so the old one is closed
    // first.
    if (out.existing_fd >= 0)
        calls.close(out.existing_fd);
    out.existing_fd = -1;
    int error = 0;
    if (out.sync_fd >= 0) {
        error = calls.sync_file(out.sync_fd);
        calls.close(out.sync_fd);
        out.sync_fd = -1;
    }
    if (out.way == output_way::in_place && out.created) {
        if (error == 0 && out.sync)
            error = calls.sync_folder(-1, out.target);
        // Made by the run, it is left only when it is whole on the disk.
        if (error != 0)
            calls.remove_new_file(-1, out.target);
        else
            calls.forget_new_file();
        out.created = false;
        return error;
    }
    if (out.way != output_way::replacing || out.temporary[0] == '\0')
        return error;
    if (error == 0)
        error = calls.rename_over(out.folder, out.temporary, out.target);
    if (error == 0) {
        out.temporary[0] = '\0';
        if (out.sync)
            error = calls.sync_folder(out.folder, out.target);
    }
    drop_replacement(calls, out);
    return error;
}

void discard_output(output_file &out, const output_calls &calls)
{
    if (out.existing_fd >= 0)
        calls.close(out.existing_fd);
    out.existing_fd = -1;
    if (out.sync_fd >= 0)
        calls.close(out.sync_fd);
    out.sync_fd = -1;
    if (out.way == output_way::replacing) {
        drop_replacement(calls, out);
    } else if (out.way == output_way::in_place && out.created) {
        // Nothing was there before the run, and what it wrote is not whole.
        calls.remove_new_file(-1, out.target);
        out.created = false;
    }
}
