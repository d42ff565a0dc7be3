#include "row_filters.h"

#include <cstdlib>

namespace {

// A sample is 2 bytes: the byte "to the left" is the same byte of the
// sample before.
constexpr std::size_t bytes_per_sample = 2;

inline unsigned paeth(unsigned a, unsigned b, unsigned c)
{
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// The size of a difference, taken as a signed byte.
inline unsigned weight(unsigned difference)
{
    const unsigned d = difference & 0xFF;
    return d < 128 ? d : 256 - d;
}

inline unsigned predict(row_filter f, unsigned a, unsigned b, unsigned c)
{
    switch (f) {
    case row_filter::none: return 0;
    case row_filter::sub: return a;
    case row_filter::up: return b;
    case row_filter::average: return (a + b) >> 1;
    case row_filter::paeth: return paeth(a, b, c);
    }
    return 0;
}

}  // namespace

row_filter filter_row(unsigned char *row, const unsigned char *above, std::size_t length)
{
    // Every filter's cost in one pass over the row.
    unsigned long cost[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned x = row[i], b = above[i];
        const unsigned a = i >= bytes_per_sample ? row[i - bytes_per_sample] : 0;
        const unsigned c = i >= bytes_per_sample ? above[i - bytes_per_sample] : 0;
        cost[0] += weight(x);
        cost[1] += weight(x - a);
        cost[2] += weight(x - b);
        cost[3] += weight(x - ((a + b) >> 1));
        cost[4] += weight(x - paeth(a, b, c));
    }
    unsigned best = 0;
    for (unsigned f = 1; f < 5; ++f)
        if (cost[f] < cost[best])
            best = f;
    const row_filter f = row_filter(best);
    // From the right, so that each prediction still sees the bytes to its
    // left as they were.
    for (std::size_t i = length; i-- > 0;) {
        const unsigned a = i >= bytes_per_sample ? row[i - bytes_per_sample] : 0;
        const unsigned c = i >= bytes_per_sample ? above[i - bytes_per_sample] : 0;
        row[i] = static_cast<unsigned char>(row[i] - predict(f, a, above[i], c));
    }
    return f;
}
