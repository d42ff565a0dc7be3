#include "background_io.h"

#include <cerrno>
#include <exception>

#include "byte_input.h"
#include "file_access.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Only disk files are read ahead here, and their reads never wait.
bool open_wake_pipe(background_io &io) { return is_regular_file(io.fd); }
bool input_ready(background_io &, int) { return true; }
void widen_pipe(int, std::size_t) {}
void wake_reader(background_io &) {}
void close_wake_pipe(background_io &) {}
#else
bool open_wake_pipe(background_io &io)
{
    if (pipe(io.wake) != 0)
        return false;
    fcntl(io.wake[0], F_SETFD, FD_CLOEXEC);
    fcntl(io.wake[1], F_SETFD, FD_CLOEXEC);
    return true;
}

// Waits up to `timeout` milliseconds (-1: for as long as it takes) until fd
// has input, or its end, or an error, which the read then meets. False when
// nothing came in time, or the wait was ended from outside.
bool input_ready(background_io &io, int timeout)
{
    pollfd waits[2] = {{io.fd, POLLIN, 0}, {io.wake[0], POLLIN, 0}};
    for (;;) {
        int n = poll(waits, 2, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return true;  // let the read meet the problem
        return n > 0 && waits[1].revents == 0;
    }
}

// A pipe holds 64 KiB by default, so the program at the other end stops
// every 64 KiB to wait for this one; a block's worth lets it run on. Where
// the size cannot be set (not a pipe, not Linux, above the system's limit)
// nothing changes.
void widen_pipe(int fd, std::size_t capacity)
{
#ifdef F_SETPIPE_SZ
    fcntl(fd, F_SETPIPE_SZ, int(capacity));
#else
    (void)fd;
    (void)capacity;
#endif
}

void wake_reader(background_io &io)
{
    const char byte = 0;
    if (write(io.wake[1], &byte, 1) < 0) {
        // Only a pipe full of earlier wake-ups fails, and those woke it.
    }
}

void close_wake_pipe(background_io &io)
{
    close(io.wake[0]);
    close(io.wake[1]);
}
#endif

void read_blocks(background_io &io)
{
    // The end or a failure met after some bytes waits until those bytes have
    // been handed on: 1 while nothing waits, else that read's result.
    std::ptrdiff_t waiting = 1;
    int waiting_error = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(io.lock);
            io.changed.wait(hold, [&] { return !io.full || io.quit; });
            if (io.quit)
                return;
        }
        // The block is this thread's alone until `full` is set. It takes
        // what one read gives, then more while more is there at once, so
        // that the small pieces a pipe gives travel as one block.
        std::size_t got = 0;
        std::ptrdiff_t last = waiting;
        int error = waiting_error;
        if (waiting > 0) {
            if (!input_ready(io, -1))
                return;
            unsigned char *buffer = io.block.data + input_lookbehind;
            const std::size_t capacity = io.block.size - input_lookbehind;
            do {
                errno = 0;
                last = fill_from_fd(&io.fd, buffer + got, capacity - got);
                error = errno;
                if (last > 0)
                    got += std::size_t(last);
            } while (last > 0 && got < capacity && input_ready(io, 0));
        }
        std::lock_guard<std::mutex> hold(io.lock);
        io.length = got;
        if (got > 0 && last <= 0) {
            waiting = last;
            waiting_error = error;
        } else if (last <= 0) {
            if (last < 0)
                io.error = error != 0 ? error : EIO;
            io.ended = true;
        }
        io.full = true;
        io.changed.notify_all();
        if (io.ended)
            return;
    }
}

void write_blocks(background_io &io)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(io.lock);
            io.changed.wait(hold, [&] { return io.full || io.quit; });
            if (!io.full)
                return;
        }
        errno = 0;
        bool ok = io.error == 0 && drain_to_fd(&io.fd, io.block.data, io.length);
        const int error = errno;
        std::lock_guard<std::mutex> hold(io.lock);
        if (!ok && io.error == 0)
            io.error = error != 0 ? error : EIO;
        io.full = false;
        io.changed.notify_all();
    }
}

bool start(background_io &io, int fd, std::size_t size, void (*work)(background_io &))
{
    io.fd = fd;
    if (io.block.size != size && !reserve_block(io, size))
        return false;
    // Starting a thread is the one step here that reports failure by
    // throwing (no thread left, or no memory for one); the run then goes on
    // without it.
    try {
        io.worker = std::thread(work, std::ref(io));
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void stop(background_io &io)
{
    {
        std::lock_guard<std::mutex> hold(io.lock);
        io.quit = true;
        io.changed.notify_all();
    }
    if (io.worker.joinable())
        io.worker.join();
}

}  // namespace

bool reserve_block(background_io &io, std::size_t size) { return allocate_buffer(io.block, size); }

bool start_read_ahead(background_io &io, int fd, std::size_t capacity)
{
    io.fd = fd;
    if (!open_wake_pipe(io))
        return false;
    widen_pipe(fd, capacity);
    if (start(io, fd, input_lookbehind + capacity, read_blocks))
        return true;
    close_wake_pipe(io);
    return false;
}

std::ptrdiff_t exchange_read_ahead(void *source, io_buffer &storage)
{
    background_io &io = *static_cast<background_io *>(source);
    std::unique_lock<std::mutex> hold(io.lock);
    io.changed.wait(hold, [&] { return io.full; });
    if (io.error != 0) {
        errno = io.error;
        return -1;
    }
    if (io.ended)
        return 0;
    const std::size_t n = io.length;
    storage.swap(io.block);
    io.full = false;
    io.changed.notify_all();
    return std::ptrdiff_t(n);
}

void stop_read_ahead(background_io &io)
{
    wake_reader(io);
    stop(io);
    close_wake_pipe(io);
}

bool start_write_behind(background_io &io, int fd, std::size_t capacity)
{
    return start(io, fd, capacity, write_blocks);
}

namespace {

// Waits until the writer is done with its block; false, with errno set, once
// a write has failed.
bool writer_free(background_io &io, std::unique_lock<std::mutex> &hold)
{
    io.changed.wait(hold, [&] { return !io.full; });
    if (io.error == 0)
        return true;
    errno = io.error;
    return false;
}

void hand_to_writer(background_io &io, std::size_t len)
{
    io.length = len;
    io.full = true;
    io.changed.notify_all();
}

}  // namespace

bool drain_write_behind(void *sink, const unsigned char *src, std::size_t len)
{
    background_io &io = *static_cast<background_io *>(sink);
    std::unique_lock<std::mutex> hold(io.lock);
    if (!writer_free(io, hold))
        return false;
    // The writer is idle until it is handed a block, which only this thread
    // does, so the bytes can go straight to the file from here: handing them
    // over would only add a copy and a wait.
    hold.unlock();
    errno = 0;
    if (drain_to_fd(&io.fd, src, len))
        return true;
    const int error = errno != 0 ? errno : EIO;
    hold.lock();
    io.error = error;
    errno = error;
    return false;
}

bool exchange_write_behind(void *sink, io_buffer &storage, std::size_t len)
{
    background_io &io = *static_cast<background_io *>(sink);
    std::unique_lock<std::mutex> hold(io.lock);
    if (!writer_free(io, hold))
        return false;
    storage.swap(io.block);
    hand_to_writer(io, len);
    return true;
}

int finish_write_behind(background_io &io)
{
    stop(io);
    return io.error;
}
