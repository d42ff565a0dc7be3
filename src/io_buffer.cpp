/*
 * Gives an io_buffer page-aligned, zero-filled memory that it owns: allocating again frees the old
 * block first, and the destructor frees the last one.
 */
#include "io_buffer.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace {

unsigned char *allocate_pages(std::size_t size)
{
#ifdef _WIN32
    return static_cast<unsigned char *>(_aligned_malloc(size, page_size));
#else
    void *p = nullptr;
    return posix_memalign(&p, page_size, size) == 0 ? static_cast<unsigned char *>(p) : nullptr;
#endif
}

void free_pages(unsigned char *p)
{
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

io_buffer::~io_buffer() { free_pages(data); }

bool allocate_buffer(io_buffer &b, std::size_t size)
{
    free_pages(b.data);
    // A size of 0 still asks for one byte, so a null pointer here means failure alone.
    b.data = allocate_pages(size == 0 ? 1 : size);
    b.size = b.data != nullptr ? size : 0;
    if (b.data == nullptr)
        return false;
    std::memset(b.data, 0, size);
    return true;
}
