#include "text/text_start.h"

#include <cstring>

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

bool byte_in(unsigned char c, const unsigned char *set, std::size_t n) { return std::memchr(set, c, n) != nullptr; }

// An 18-byte TGA header: a colour map type of 0 or 1, one of the image
// types TGA defines, a pixel depth it allows, and the descriptor's two top
// bits clear.
bool looks_like_tga(byte_input &in)
{
    static const unsigned char types[] = {1, 2, 3, 9, 10, 11};
    static const unsigned char depths[] = {8, 15, 16, 24, 32};
    if (look_ahead(in, 3) < 3 || in.pos[1] > 1 || !byte_in(in.pos[2], types, sizeof types))
        return false;
    return look_ahead(in, 18) == 18 && byte_in(in.pos[16], depths, sizeof depths) && (in.pos[17] & 0xC0) == 0;
}

// UTF-16 with its byte order mark either way round, or big-endian without
// one, where every character of a text of numbers begins with a zero byte.
bool looks_like_utf16(byte_input &in)
{
    if (starts_with(in, "\xFF\xFE", 2) || starts_with(in, "\xFE\xFF", 2))
        return true;
    return look_ahead(in, 3) == 3 && in.pos[0] == 0 && in.pos[1] >= 0x09 && in.pos[1] < 0x7F && in.pos[2] == 0;
}

}  // namespace

void skip_byte_order_mark(byte_input &in)
{
    if (starts_with(in, "\xEF\xBB\xBF", 3))
        in.pos += 3;
}

input_kind recognise_input(byte_input &in)
{
    // The text ends at the first 0x1A, which the PNG signature holds at its
    // seventh byte: the six before it are enough.
    if (starts_with(in, reinterpret_cast<const char *>(gzip_signature), sizeof gzip_signature))
        return input_kind::gzip;
    if (starts_with(in, "PK\x03\x04", 4) || starts_with(in, "PK\x05\x06", 4))
        return input_kind::zip;
    if (starts_with(in, "BZh", 3) && look_ahead(in, 4) == 4 && in.pos[3] >= '1' && in.pos[3] <= '9')
        return input_kind::bzip2;
    if (starts_with(in, "\xFD" "7zXZ", 5))
        return input_kind::xz;
    if (starts_with(in, "II*\0", 4) || starts_with(in, "MM\0*", 4))
        return input_kind::tiff;
    if (starts_with(in, "\x89PNG\r\n", 6))
        return input_kind::png;
    if (looks_like_utf16(in))
        return input_kind::utf16;
    if (looks_like_tga(in))
        return input_kind::tga;
    return input_kind::text;
}
