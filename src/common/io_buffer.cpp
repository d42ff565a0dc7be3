#include "common/io_buffer.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// The bytes a buffer of `size` takes: whole pages, at least one.
std::size_t mapped_size(std::size_t size) { return ((size == 0 ? 1 : size) + page_size - 1) / page_size * page_size; }

#if defined(__linux__)
// Fresh anonymous pages are zero, and MAP_POPULATE has the kernel fault them
// all in at once: touching a buffer page by page instead was measured at
// about 5 microseconds a page on a virtual machine, 8 ms of a run's start
// at 8 threads.
// A buffer that a worker thread is to use is had later, by that thread,
// so that the workers fault their pages in at once and the run's start does
// not wait for all of them (8 workers' 8 MiB took 4 ms of it).
unsigned char *allocate_pages(std::size_t size, pages_in pages)
{
    const int populate = pages == pages_in::now ? MAP_POPULATE : 0;
    void *p = mmap(nullptr, mapped_size(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
}

void populate_pages(unsigned char *p, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    madvise(p, mapped_size(size), MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)size;
#endif
}

void free_pages(unsigned char *p, std::size_t size)
{
    if (p != nullptr)
        munmap(p, mapped_size(size));
}

void zero_pages(unsigned char *, std::size_t, pages_in) {}
#else
unsigned char *allocate_pages(std::size_t size, pages_in)
{
#ifdef _WIN32
    return static_cast<unsigned char *>(_aligned_malloc(mapped_size(size), page_size));
#else
    void *p = nullptr;
    return posix_memalign(&p, page_size, mapped_size(size)) == 0 ? static_cast<unsigned char *>(p) : nullptr;
#endif
}

void free_pages(unsigned char *p, std::size_t)
{
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void populate_pages(unsigned char *, std::size_t) {}

// Zeroing also touches every page, so that the memory is had now.
void zero_pages(unsigned char *p, std::size_t size, pages_in) { std::memset(p, 0, size); }
#endif

}  // namespace

io_buffer::~io_buffer() { free_pages(data, size); }

bool allocate_buffer(io_buffer &b, std::size_t size, pages_in pages)
{
    free_pages(b.data, b.size);
    b.data = allocate_pages(size, pages);
    b.size = b.data != nullptr ? size : 0;
    if (b.data == nullptr)
        return false;
    zero_pages(b.data, size, pages);
    return true;
}

void populate_buffer(io_buffer &b)
{
    if (b.data != nullptr)
        populate_pages(b.data, b.size);
}
