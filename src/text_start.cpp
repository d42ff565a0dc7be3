#include "text_start.h"

namespace {

// Whether the bytes at in.pos begin with `signature`, looked at one byte at
// a time so that no more is waited for than a mismatch needs.
bool starts_with(byte_input &in, const char *signature, std::size_t length)
{
    for (std::size_t k = 0; k < length; ++k)
        if (look_ahead(in, k + 1) <= k || in.pos[k] != static_cast<unsigned char>(signature[k]))
            return false;
    return true;
}

}  // namespace

void skip_byte_order_mark(byte_input &in)
{
    if (starts_with(in, "\xEF\xBB\xBF", 3))
        in.pos += 3;
}
