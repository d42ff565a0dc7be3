// The Huffman-only coder read back by zlib's inflate: bytes of every kind of
// spread, from none to all 256 values, counts skewed past what 15-bit codes
// hold, and runs long enough for several stored blocks; each output must
// also end where another can follow, as the PNG's groups are joined.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "image/huffman_deflate.h"

namespace {

using bytes = std::vector<unsigned char>;

struct coder_case {
    const char *name;
    bytes input;
    // Bytes spread evenly, so that zlib's blocks of some 16000 bytes each
    // can do no better than one block for all (zlib fits codes to each
    // part of bytes in runs).
    bool spread = true;
};

void PrintTo(const coder_case &c, std::ostream *os) { *os << c.name << ", " << c.input.size() << " bytes"; }

bytes repeated(unsigned char value, std::size_t n) { return bytes(n, value); }

bytes cycled(std::initializer_list<unsigned char> values, std::size_t n)
{
    bytes b;
    while (b.size() < n)
        for (unsigned char v : values)
            if (b.size() < n)
                b.push_back(v);
    return b;
}

bytes every_value(std::size_t n)
{
    bytes b(n);
    for (std::size_t k = 0; k < n; ++k)
        b[k] = static_cast<unsigned char>(k);
    return b;
}

enum class order { shuffled, rarest_first, rarest_last };

// Value k counted fib(k): the rarest values then sit so deep in Huffman's
// tree that their codes must be cut to 15 bits. In runs of each value, the
// rarest make a run of codes of 15 bits, more than a word holds.
bytes fibonacci(unsigned values, order o)
{
    bytes b;
    std::uint64_t a = 1, c = 1;
    for (unsigned v = 0; v < values; ++v) {
        b.insert(b.end(), std::size_t(a), static_cast<unsigned char>(v * 7 + 3));
        const std::uint64_t next = a + c;
        a = c;
        c = next;
    }
    if (o == order::shuffled)
        std::shuffle(b.begin(), b.end(), std::mt19937(values));
    if (o == order::rarest_last)
        std::reverse(b.begin(), b.end());
    return b;
}

bytes uniform(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    bytes b(n);
    for (unsigned char &v : b)
        v = static_cast<unsigned char>(random());
    return b;
}

// Small differences around 0 either way, as Paeth leaves a smooth terrain,
// with every one of the 256 values present.
bytes small_differences(std::size_t n)
{
    std::mt19937 random(7);
    std::geometric_distribution<int> size(0.3);
    bytes b(n);
    for (unsigned char &v : b)
        v = static_cast<unsigned char>(random() & 1 ? size(random) : -size(random));
    for (unsigned v = 0; v < 256; ++v)
        b[v * 97 % n] = static_cast<unsigned char>(v);
    return b;
}

const coder_case coder_cases[] = {
    {"nothing", {}},
    {"one byte", {0x42}},
    {"one value", repeated(0, 65536)},
    {"one value, odd length", repeated(0xFF, 1001)},
    {"two values", cycled({4, 250}, 9999)},
    {"three values", cycled({0, 0, 1, 0, 255}, 30001)},
    {"all 256 values alike", every_value(256 * 100 + 5)},
    {"all 256 values, one of them most", small_differences(256)},
    {"small differences", small_differences(65536 + 3)},
    {"fibonacci, 20 values", fibonacci(20, order::shuffled)},
    {"fibonacci, 27 values, long", fibonacci(27, order::shuffled)},
    {"fibonacci, rarest first", fibonacci(24, order::rarest_first), false},
    {"fibonacci, rarest last", fibonacci(24, order::rarest_last), false},
    {"random, one stored block", uniform(65535, 1)},
    {"random, two stored blocks", uniform(65536, 2)},
    {"random, long", uniform(300001, 3)},
};

// The bytes `stream` inflates to, as raw deflate, or "failed" with zlib's
// message.
std::string inflated(const bytes &stream, std::size_t expected)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return "failed to start";
    std::string out(expected + 1, '\0');
    z.next_in = const_cast<unsigned char *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<unsigned char *>(&out[0]);
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    const std::string message = z.msg ? z.msg : "";
    out.resize(out.size() - z.avail_out);
    const bool all_read = z.avail_in == 0;
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        return "failed: " + std::to_string(status) + " " + message;
    return all_read ? out : "failed: bytes after the end";
}

// zlib's own Huffman-only size for the same bytes.
std::size_t zlib_size(const bytes &input)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_HUFFMAN_ONLY) != Z_OK)
        return 0;
    bytes out(deflateBound(&z, uLong(input.size())));
    z.next_in = const_cast<unsigned char *>(input.data());
    z.avail_in = uInt(input.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    return status == Z_STREAM_END ? out.size() - z.avail_out : 0;
}

bytes compressed(const bytes &input)
{
    bytes out(huffman_only_bound(input.size()));
    const std::size_t n = deflate_huffman_only(input.data(), input.size(), out.data());
    EXPECT_LE(n + 8, out.size()) << "written past the stored blocks' size";
    out.resize(n);
    return out;
}

class coder : public ::testing::TestWithParam<coder_case> {};

TEST_P(coder, is_read_back_by_inflate_alone_and_joined)
{
    const coder_case &c = GetParam();
    const bytes once = compressed(c.input);
    // The stream's end, an empty last block of fixed codes, as the PNG
    // writer ends it.
    const bytes last = {0x03, 0x00};
    bytes alone = once, joined = once;
    alone.insert(alone.end(), last.begin(), last.end());
    joined.insert(joined.end(), once.begin(), once.end());
    joined.insert(joined.end(), last.begin(), last.end());

    const std::string input(c.input.begin(), c.input.end());
    EXPECT_TRUE(inflated(alone, input.size()) == input) << inflated(alone, input.size()).substr(0, 80);
    EXPECT_TRUE(inflated(joined, 2 * input.size()) == input + input) << inflated(joined, 2 * input.size()).substr(0, 80);
    // No larger than zlib's: a cost worked out wrong, which chose stored
    // blocks over codes or the reverse, or codes that are not optimal.
    if (c.spread) {
        EXPECT_LE(once.size(), zlib_size(c.input) + 8);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, coder, ::testing::ValuesIn(coder_cases));

}  // namespace
