#include "write_behind.h"

#include <cerrno>
#include <exception>

#include "file_access.h"

namespace {

void write_blocks(write_behind &io)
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

bool start(write_behind &io, int fd, std::size_t size, void (*work)(write_behind &))
{
    io.fd = fd;
    if (io.block.size != size && !allocate_buffer(io.block, size))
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

void stop(write_behind &io)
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

bool reserve_write_behind(write_behind &io, std::size_t capacity) { return allocate_buffer(io.block, capacity); }

bool start_write_behind(write_behind &io, int fd, std::size_t capacity)
{
    return start(io, fd, capacity, write_blocks);
}

namespace {

// Waits until the writer is done with its block; false, with errno set, once
// a write has failed.
bool writer_free(write_behind &io, std::unique_lock<std::mutex> &hold)
{
    io.changed.wait(hold, [&] { return !io.full; });
    if (io.error == 0)
        return true;
    errno = io.error;
    return false;
}

void hand_to_writer(write_behind &io, std::size_t len)
{
    io.length = len;
    io.full = true;
    io.changed.notify_all();
}

}  // namespace

bool drain_write_behind(void *sink, const unsigned char *src, std::size_t len)
{
    write_behind &io = *static_cast<write_behind *>(sink);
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
    write_behind &io = *static_cast<write_behind *>(sink);
    std::unique_lock<std::mutex> hold(io.lock);
    if (!writer_free(io, hold))
        return false;
    storage.swap(io.block);
    hand_to_writer(io, len);
    return true;
}

int finish_write_behind(write_behind &io)
{
    stop(io);
    return io.error;
}
