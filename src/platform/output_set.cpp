/*
 * Carries a group of outputs from opening to a shared end, so that none is renamed before all are
 * flushed, where asked, and closed. Room is reserved first, members are added one by one, then the
 * set is committed or discarded. Ownership shows in the members themselves: a descriptor of -1 and
 * a null temporary mean nothing is left to close or remove. Both endings set the count to 0, so a
 * discard after a commit finds no members.
 */
#include "platform/output_set.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

std::unique_ptr<char[]> copied(const char *text)
{
    const std::size_t length = std::strlen(text);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (copy)
        std::memcpy(copy.get(), text, length + 1);
    return copy;
}

int close_descriptor(int &fd, const output_calls &calls)
{
    // Storing -1 afterwards lets cleanup reach the same member twice without closing a descriptor
    // number that may since belong to another file.
    const int error = fd >= 0 ? calls.close(fd) : 0;
    fd = -1;
    return error;
}

// Removes the new files of the members from `first` on, and lets go of
// their folders.
void remove_from(output_set &set, std::size_t first, const output_calls &calls)
{
    for (std::size_t k = first; k < set.count; ++k) {
        set_member &m = set.members[k];
        close_descriptor(m.fd, calls);
        if (m.temporary) {
            // The folder is closed only after this call, since the removal may name the file
            // relative to it.
            calls.remove_new_file(m.folder, m.temporary.get());
            m.temporary.reset();
        }
        close_descriptor(m.folder, calls);
    }
}

}  // namespace

bool reserve_output_set(output_set &set, std::size_t count)
{
    // Replacing the array closes no descriptors, so an earlier set must be committed or discarded
    // first.
    set.members.reset(new (std::nothrow) set_member[count]);
    set.room = set.members ? count : 0;
    set.count = 0;
    return bool(set.members);
}

member_refusal add_to_output_set(output_set &set, const char *path, int input_fd, int &error,
                                 const output_calls &calls)
{
    // One scratch output at a time: the members keep only their names.
    std::unique_ptr<output_file> out(new (std::nothrow) output_file);
    // A full set is answered like exhausted memory, before anything is opened.
    if (!out || set.count == set.room) {
        error = ENOMEM;
        return member_refusal::no_new_file;
    }
    const member_refusal refused = open_replacement(path, input_fd, *out, error, calls);
    if (refused != member_refusal::none)
        return refused;
    set_member &m = set.members[set.count];
    m.fd = out->fd;
    m.folder = out->folder;
    m.target = copied(out->target);
    m.temporary = copied(out->temporary);
    ++set.count;
    if (!m.target || !m.temporary) {
        m.temporary.reset();
        calls.close(m.fd);
        m.fd = -1;
        // Uses the scratch path, because the member's own copy may be the one that failed.
        calls.remove_new_file(m.folder, out->temporary);
        close_descriptor(m.folder, calls);
        --set.count;
        error = ENOMEM;
        return member_refusal::no_new_file;
    }
    return member_refusal::none;
}

int commit_output_set(output_set &set, std::size_t &failed, const output_calls &calls)
{
    for (std::size_t k = 0; k < set.count; ++k) {
        set_member &m = set.members[k];
        int error = set.sync ? calls.sync_file(m.fd) : 0;
        const int closed = close_descriptor(m.fd, calls);
        // The descriptor is closed even after a failed flush, whose error takes precedence.
        if (error == 0)
            error = closed;
        if (error != 0) {
            failed = k;
            discard_output_set(set, calls);
            return error;
        }
    }
    for (std::size_t k = 0; k < set.count; ++k) {
        set_member &m = set.members[k];
        // Set before each rename, so it stays right on failure: with three members and the second
        // rename failing, renamed and failed are both 1, the first stays in place and the other
        // two new files are removed.
        set.renamed = k;
        if (const int error = calls.rename_over(m.folder, m.temporary.get(), m.target.get())) {
            failed = k;
            remove_from(set, k, calls);
            // The members before it are in place: their folders go too.
            for (std::size_t j = 0; j < k; ++j)
                close_descriptor(set.members[j].folder, calls);
            set.count = 0;
            return error;
        }
        m.temporary.reset();
    }
    set.renamed = set.count;
    int error = 0;
    for (std::size_t k = 0; k < set.count; ++k) {
        set_member &m = set.members[k];
        // The first folder error stops further flushes, but the loop still closes the remaining
        // folders.
        if (set.sync && error == 0) {
            error = calls.sync_folder(m.folder, m.target.get());
            if (error != 0)
                failed = k;
        }
        close_descriptor(m.folder, calls);
    }
    set.count = 0;
    return error;
}

void discard_output_set(output_set &set, const output_calls &calls)
{
    remove_from(set, 0, calls);
    set.count = 0;
}
