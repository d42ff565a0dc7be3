#pragma once
// The new files that an interrupt must not leave behind, noted while they
// exist under their names, for the handler to remove: one for an output,
// one for each member of a set (output_set.h). The handler may run at any
// moment while the list changes (a signal on the thread that changes it,
// or Windows' console control on a thread of its own), so the list only
// grows at its head, each note is whole before it is linked, and a file
// that is gone is marked so, never unlinked from the list: whatever the
// handler walks is a whole list. A note lives as long as the process; a
// run notes one file per output it writes.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

template <class Char>
struct new_file_note {
    new_file_note *next = nullptr;
    int folder = -1;  // the folder the name is in, where the system opens one; else -1, a path
    Char *name = nullptr;
    std::atomic<bool> noted{true};
};

template <class Char>
struct new_file_notes {
    std::atomic<new_file_note<Char> *> head{nullptr};
};

/// Notes `name` (copied, `length` characters) in `folder`; false when the
/// memory for the note cannot be had.
template <class Char>
bool note_new_file(new_file_notes<Char> &notes, int folder, const Char *name, std::size_t length)
{
    // malloc, not new: at the edge of a memory limit even a nothrow new
    // can end the process, when the exception it catches inside cannot be
    // had either.
    void *memory = std::malloc(sizeof(new_file_note<Char>) + (length + 1) * sizeof(Char));
    if (memory == nullptr)
        return false;
    auto *note = new (memory) new_file_note<Char>;
    Char *copy = reinterpret_cast<Char *>(static_cast<unsigned char *>(memory) + sizeof(new_file_note<Char>));
    for (std::size_t k = 0; k < length; ++k)
        copy[k] = name[k];
    copy[length] = 0;
    note->folder = folder;
    note->name = copy;
    note->next = notes.head.load();
    notes.head.store(note);
    return true;
}

/// Forgets the note of `name` in `folder`, which is no longer there.
template <class Char>
void forget_new_file(new_file_notes<Char> &notes, int folder, const Char *name)
{
    for (new_file_note<Char> *n = notes.head.load(); n != nullptr; n = n->next) {
        if (!n->noted.load() || n->folder != folder)
            continue;
        std::size_t k = 0;
        while (n->name[k] != 0 && n->name[k] == name[k])
            ++k;
        if (n->name[k] == name[k]) {
            n->noted.store(false);
            return;
        }
    }
}

/// Forgets the note made last: that file is complete.
template <class Char>
void forget_last_new_file(new_file_notes<Char> &notes)
{
    for (new_file_note<Char> *n = notes.head.load(); n != nullptr; n = n->next) {
        if (n->noted.load()) {
            n->noted.store(false);
            return;
        }
    }
}

/// Calls remove(folder, name) for every file still noted; safe in a
/// signal handler when `remove` is.
template <class Char, class Remove>
void remove_noted_files(const new_file_notes<Char> &notes, Remove remove)
{
    for (new_file_note<Char> *n = notes.head.load(); n != nullptr; n = n->next)
        if (n->noted.load())
            remove(n->folder, n->name);
}
