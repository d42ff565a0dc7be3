#pragma once
// Memory for the program's I/O buffers: page-aligned, zeroed, and never
// thrown for. The kernel copies into and out of a page-aligned address
// several times faster than into one a few bytes past a page boundary, and
// a run that cannot get its buffers must be able to say so before it has
// touched the output.
#include <cstddef>
#include <utility>

/// Reads and writes are laid out against pages of this size; a larger page
/// (16 KiB, 64 KiB) is a multiple of it, so the buffers still start on a
/// 4 KiB boundary within it.
constexpr std::size_t page_size = 4096;

/// One buffer, owned; moving it hands the memory on, so buffers can be
/// traded between threads without copying.
struct io_buffer {
    unsigned char *data = nullptr;
    std::size_t size = 0;

    io_buffer() = default;
    io_buffer(const io_buffer &) = delete;
    io_buffer &operator=(const io_buffer &) = delete;
    io_buffer(io_buffer &&other) noexcept { swap(other); }
    io_buffer &operator=(io_buffer &&other) noexcept
    {
        swap(other);
        return *this;
    }
    ~io_buffer();

    void swap(io_buffer &other) noexcept
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
    }
};

/// How a buffer's pages are first had.
enum class pages_in : unsigned char {
    now,    // all of them by the allocation, on the calling thread
    later,  // by populate_buffer, or by their first use, on the thread that uses them
};

/// Replaces b's memory with `size` zeroed bytes starting on a page boundary.
/// False, with b left empty, when the memory cannot be had.
bool allocate_buffer(io_buffer &b, std::size_t size, pages_in pages = pages_in::now);

/// Has every page of a buffer allocated with pages_in::later at once, on
/// this thread; where the system cannot, the first use has them.
void populate_buffer(io_buffer &b);
