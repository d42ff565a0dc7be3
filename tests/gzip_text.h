#pragma once
// Text compressed as gzip does it, with zlib, one member per piece, so that
// the tests can put a member's end anywhere in the text.
#include <zlib.h>

#include <string>
#include <vector>

inline std::string gzip_member(const std::string &text, int level = 6)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

/// The text cut at `cuts` (offsets in it, rising), each piece a member.
inline std::string gzip_members(const std::string &text, const std::vector<std::size_t> &cuts)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        out += gzip_member(text.substr(from, cut - from));
        from = cut;
    }
    return out + gzip_member(text.substr(from));
}
