#include "convert/chunk_ring.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "platform/platform.h"
#include "text/sample_reader.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Only disk files are read ahead here, and their reads never wait.
bool open_wake_pipe(chunk_ring &ring) { return is_regular_file(ring.fd); }
bool input_ready(chunk_ring &, int) { return true; }
void wake_reader(chunk_ring &) {}
void close_wake_pipe(chunk_ring &) {}
#else
bool open_wake_pipe(chunk_ring &ring)
{
    if (pipe(ring.wake) != 0)
        return false;
    fcntl(ring.wake[0], F_SETFD, FD_CLOEXEC);
    fcntl(ring.wake[1], F_SETFD, FD_CLOEXEC);
    return true;
}

// Waits up to `timeout` milliseconds (-1: for as long as it takes) until the
// input has bytes, or its end, or an error, which the read then meets. False
// when nothing came in time, or the wait was ended from outside.
bool input_ready(chunk_ring &ring, int timeout)
{
    pollfd waits[2] = {{ring.fd, POLLIN, 0}, {ring.wake[0], POLLIN, 0}};
    for (;;) {
        int n = poll(waits, 2, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return true;  // let the read meet the problem
        return n > 0 && waits[1].revents == 0;
    }
}

void wake_reader(chunk_ring &ring)
{
    const char byte = 0;
    if (write(ring.wake[1], &byte, 1) < 0) {
        // Only a pipe full of earlier wake-ups fails, and those woke it.
    }
}

void close_wake_pipe(chunk_ring &ring)
{
    close(ring.wake[0]);
    close(ring.wake[1]);
}
#endif

// Where a chunk's read lands: two pages in, so that up to most_carried
// bytes of the chunk before, and the look-behind before those, fit in front
// of it, and at the stream offset's place within its page.
constexpr std::size_t read_lead = 2 * page_size;
constexpr std::size_t slot_size(std::size_t capacity) { return read_lead + page_size + capacity; }

void read_chunks(chunk_ring &ring)
{
    unsigned char carried[most_carried];
    std::size_t carried_length = 0;
    std::uint64_t offset = 0;  // of the next byte to read, in the stream
    for (;;) {
        wait_until(ring, ring.space, [&] { return ring.quit || ring.filled - ring.released < ring.slot_count; });
        if (ring.quit)
            return;
        chunk *slot = &slot_of(ring, ring.filled);
        // The slot is this thread's alone until it is handed on.
        unsigned char *const destination = slot->memory.data + read_lead + offset % page_size;
        unsigned char *const start = destination - carried_length;
        std::memcpy(start, carried, carried_length);
        std::size_t got = 0;
        std::ptrdiff_t n;
        do {
            n = ring.fill(ring.source, destination + got, ring.chunk_capacity - got);
            if (n > 0)
                got += std::size_t(n);
        } while (n > 0 && got < ring.chunk_capacity && input_ready(ring, 0));
        if (ring.quit)
            return;
        slot->offset = offset - carried_length;
        offset += got;
        ring.read_end = offset;
        std::size_t total = carried_length + got;
        std::size_t cut = total;
        slot->clean = true;
        slot->last = n <= 0;
        slot->error = n < 0 ? int(-n) : 0;
        if (!slot->last) {
            while (cut > 0 && !is_space(start[cut - 1]) && start[cut - 1] != ring.cut_after)
                --cut;
            if (cut == 0 || total - cut > most_carried) {
                // No whitespace to cut after that leaves a short enough
                // tail: handed on whole, for the exact reader.
                cut = total;
                slot->clean = false;
            }
        }
        carried_length = total - cut;
        std::memcpy(carried, start + cut, carried_length);
        slot->text = start;
        slot->length = cut;
        // Counted before `ended` is set, so that whoever sees the end also
        // sees every chunk there is.
        ++ring.filled;
        if (slot->last)
            ring.ended = true;
        if (slot->last) {
            // Whoever waits for a chunk after the last must learn there is none.
            wake_all_waiting(ring);
            return;
        }
        wake(ring, slot->changed);
    }
}

}  // namespace

void wake_all_waiting(chunk_ring &ring)
{
    { std::lock_guard<std::mutex> hold(ring.lock); }
    for (std::size_t k = 0; k < ring.slot_count; ++k)
        ring.slots[k].changed.notify_all();
    ring.space.notify_all();
}

bool reserve_ring(chunk_ring &ring, std::size_t slots, std::size_t capacity)
{
    ring.chunk_capacity = capacity;
    ring.slot_count = slots < 2 ? 2 : slots;
    ring.slots.reset(new (std::nothrow) chunk[ring.slot_count]);
    if (ring.slots == nullptr)
        ring.slot_count = 0;
    for (std::size_t k = 0; k < ring.slot_count; ++k) {
        chunk &c = ring.slots[k];
        if (!allocate_buffer(c.memory, slot_size(capacity))) {
            ring.slots.reset();
            ring.slot_count = 0;
        }
    }
    return ring.slot_count != 0;
}

std::ptrdiff_t fill_when_ready(void *source, unsigned char *dst, std::size_t cap)
{
    chunk_ring &ring = *static_cast<chunk_ring *>(source);
    if (ring.quit || !input_ready(ring, -1))
        return 0;
    return fill_from_fd(&ring.fd, dst, cap);
}

bool start_ring(chunk_ring &ring, int fd, fill_function fill, void *source)
{
    ring.fd = fd;
    ring.fill = fill != nullptr ? fill : fill_when_ready;
    ring.source = fill != nullptr ? source : &ring;
    if (file_offset(fd, ring.start) != 0)
        ring.start = 0;
    // Spinning pays only where the thread waited for has a core of its own.
    ring.spin_rounds = available_cores() > 2 ? 300 : 0;
    if (ring.slot_count == 0 || !open_wake_pipe(ring))
        return false;
    widen_pipe(fd, std::size_t(1) << 20);
    // Starting a thread is the one step here that reports failure by
    // throwing (no thread left, or no memory for one); the run then reads
    // directly.
    try {
        ring.reader = std::thread(read_chunks, std::ref(ring));
    } catch (const std::exception &) {
        close_wake_pipe(ring);
        return false;
    }
    return true;
}

chunk *take_chunk(chunk_ring &ring, std::uint64_t number)
{
    chunk &c = slot_of(ring, number);
    wait_until(ring, c.changed, [&] { return ring.filled > number || ring.ended; });
    return ring.filled > number ? &c : nullptr;
}

void release_chunk(chunk_ring &ring, std::uint64_t number)
{
    // Chunks are released in order, by one thread at a time: the writer of
    // taken chunks, then the exact reader.
    if (number == ring.released)
        ++ring.released;
    wake(ring, ring.space);
}

void stop_ring(chunk_ring &ring)
{
    if (!ring.reader.joinable())
        return;
    wake_reader(ring);
    ring.quit = true;
    wake_all_waiting(ring);
    ring.reader.join();
    close_wake_pipe(ring);
}

std::ptrdiff_t exchange_from_ring(void *source, const unsigned char *&text)
{
    ring_cursor &cursor = *static_cast<ring_cursor *>(source);
    for (;;) {
        if (cursor.holding)
            release_chunk(*cursor.ring, cursor.next - 1);
        cursor.holding = false;
        if (cursor.error != 0)
            return -cursor.error;
        chunk *c = take_chunk(*cursor.ring, cursor.next);
        if (c == nullptr)
            return 0;
        ++cursor.next;
        cursor.holding = true;
        if (c->length > 0) {
            text = c->text;
            // The end or a failure after the bytes comes with the next call,
            // which finds no chunk, or this one's error.
            if (c->last && c->error != 0)
                cursor.error = c->error;
            return std::ptrdiff_t(c->length);
        }
        if (c->last)
            return -c->error;
    }
}
