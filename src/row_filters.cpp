#include "row_filters.h"

#include "image_format.h"

namespace {

// The predictor of the Paeth filter: of a, b and c, the one nearest to
// a + b - c, ties going to a, then b. Branch-free, so that the compiler
// runs the loop below on vector registers (see CMakeLists.txt).
inline unsigned paeth(unsigned a, unsigned b, unsigned c)
{
    // p - a, p - b and p - c for p = a + b - c.
    const int pa = int(b) - int(c), pb = int(a) - int(c), pc = pa + pb;
    const unsigned da = unsigned(pa < 0 ? -pa : pa), db = unsigned(pb < 0 ? -pb : pb), dc = unsigned(pc < 0 ? -pc : pc);
    return da <= db && da <= dc ? a : db <= dc ? b : c;
}

}  // namespace

void filter_row(const unsigned char *row, const unsigned char *above, std::size_t length, unsigned char *filtered)
{
    filtered[0] = static_cast<unsigned char>(row_filter::paeth);
    unsigned char *out = filtered + 1;
    // "To the left" is the same byte of the sample before; the first
    // sample has nothing there, so a and c are 0.
    for (std::size_t i = 0; i < sample_bytes && i < length; ++i)
        out[i] = static_cast<unsigned char>(row[i] - paeth(0, above[i], 0));
    for (std::size_t i = sample_bytes; i < length; ++i)
        out[i] = static_cast<unsigned char>(row[i] - paeth(row[i - sample_bytes], above[i], above[i - sample_bytes]));
}
