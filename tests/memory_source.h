#pragma once
// A byte source over text in memory, handing out at most `chunk` bytes per
// fill so that tests can make every number cross a block edge, and a byte
// sink that collects what is written in a string.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

struct memory_source {
    const unsigned char *data;
    std::size_t size;
    std::size_t chunk;
    std::size_t offset = 0;
};

inline std::ptrdiff_t fill_from_memory(void *source, unsigned char *dst, std::size_t cap)
{
    auto *m = static_cast<memory_source *>(source);
    std::size_t n = std::min({cap, m->chunk, m->size - m->offset});
    if (n > 0)
        std::memcpy(dst, m->data + m->offset, n);
    m->offset += n;
    return std::ptrdiff_t(n);
}

inline int append_to_string(void *sink, const unsigned char *src, std::size_t len)
{
    static_cast<std::string *>(sink)->append(reinterpret_cast<const char *>(src), len);
    return 0;
}
