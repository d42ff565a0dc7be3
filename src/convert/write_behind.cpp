#include "convert/write_behind.h"

#include <exception>

#include "platform/platform.h"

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
        const int error = io.error == 0 ? io.drain(io.sink, io.block.data, io.length) : 0;
        std::lock_guard<std::mutex> hold(io.lock);
        if (io.error == 0)
            io.error = error;
        io.full = false;
        io.changed.notify_all();
    }
}

bool start(write_behind &io, drain_function drain, void *sink, std::size_t size, void (*work)(write_behind &))
{
    io.drain = drain;
    io.sink = sink;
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
    io.fd = fd;
    return start(io, drain_to_fd, &io.fd, capacity, write_blocks);
}

bool start_write_behind_to(write_behind &io, drain_function drain, void *sink, std::size_t capacity)
{
    return start(io, drain, sink, capacity, write_blocks);
}

namespace {

// Waits until the writer is done with its block; returns the error number
// of a write that has failed, or 0.
int writer_free(write_behind &io, std::unique_lock<std::mutex> &hold)
{
    io.changed.wait(hold, [&] { return !io.full; });
    return io.error;
}

void hand_to_writer(write_behind &io, std::size_t len)
{
    io.length = len;
    io.full = true;
    io.changed.notify_all();
}

}  // namespace

int drain_write_behind(void *sink, const unsigned char *src, std::size_t len)
{
    write_behind &io = *static_cast<write_behind *>(sink);
    std::unique_lock<std::mutex> hold(io.lock);
    if (const int error = writer_free(io, hold))
        return error;
    // The writer is idle until it is handed a block, which only this thread
    // does, so the bytes can go straight to the file from here: handing them
    // over would only add a copy and a wait.
    hold.unlock();
    const int error = io.drain(io.sink, src, len);
    if (error == 0)
        return 0;
    hold.lock();
    io.error = error;
    return error;
}

int exchange_write_behind(void *sink, io_buffer &storage, std::size_t len)
{
    write_behind &io = *static_cast<write_behind *>(sink);
    std::unique_lock<std::mutex> hold(io.lock);
    if (const int error = writer_free(io, hold))
        return error;
    storage.swap(io.block);
    hand_to_writer(io, len);
    return 0;
}

int finish_write_behind(write_behind &io)
{
    stop(io);
    return io.error;
}
