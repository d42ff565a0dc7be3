#include "image/row_filters.h"

#include "image/image_format.h"
#if defined(QUARNEL_SSE2)
#include "image/row_filters_sse2.h"
#endif

namespace {

// The predictor of the Paeth filter: of a, b and c, the one nearest to
// a + b - c, ties going to a, then b. Branch-free, so that the compiler
// runs the loop below, the portable kernel, on vector registers (see
// CMakeLists.txt).
inline unsigned paeth(unsigned a, unsigned b, unsigned c)
{
    // p - a, p - b and p - c for p = a + b - c.
    const int pa = int(b) - int(c), pb = int(a) - int(c), pc = pa + pb;
    const unsigned da = unsigned(pa < 0 ? -pa : pa), db = unsigned(pb < 0 ? -pb : pb), dc = unsigned(pc < 0 ? -pc : pc);
    return da <= db && da <= dc ? a : db <= dc ? b : c;
}

}  // namespace

void filter_row(const unsigned char *row, const unsigned char *above, std::size_t length, unsigned char *filtered,
                cpu_features cpu)
{
    filtered[0] = static_cast<unsigned char>(row_filter::paeth);
    unsigned char *out = filtered + 1;
    // "To the left" is the same byte of the sample before; the first
    // sample has nothing there, so a and c are 0.
    for (std::size_t i = 0; i < sample_bytes && i < length; ++i)
        out[i] = static_cast<unsigned char>(row[i] - paeth(0, above[i], 0));
    std::size_t from = sample_bytes;
#if defined(QUARNEL_SSE2)
    if (cpu.sse2)
        from = filter_sixteens(row, above, from, length, out);
#endif
    static_cast<void>(cpu);
    for (std::size_t i = from; i < length; ++i)
        out[i] = static_cast<unsigned char>(row[i] - paeth(row[i - sample_bytes], above[i], above[i - sample_bytes]));
}
