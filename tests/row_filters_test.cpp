// The Paeth filter against its definition, byte by byte, with each kernel
// the build holds: rows of every length around the 16 bytes the vector
// loop takes at once, random bytes and the ties and extremes where a wrong
// comparison or a lost sign shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/row_filters.h"
#include "kernel_choices.h"

namespace {

using bytes = std::vector<unsigned char>;

// As the PNG format defines it: the nearest of a, b and c to a + b - c,
// ties to a, then b; a and c are 0 for the first sample (2 bytes).
bytes paeth_by_definition(const bytes &row, const bytes &above)
{
    bytes out = {4};
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= 2 ? row[i - 2] : 0, b = above[i], c = i >= 2 ? above[i - 2] : 0;
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out.push_back(static_cast<unsigned char>(row[i] - predicted));
    }
    return out;
}

// The row filtered by every kernel, each checked against the definition.
void expect_paeth(const bytes &row, const bytes &above)
{
    const bytes want = paeth_by_definition(row, above);
    for (cpu_features cpu : kernel_choices()) {
        SCOPED_TRACE(kernel_name(cpu));
        bytes out(row.size() + 1);
        filter_row(row.data(), above.data(), row.size(), out.data(), cpu);
        EXPECT_EQ(out, want);
    }
}

TEST(paeth, is_its_definition_at_every_length)
{
    std::mt19937 random(5);
    for (std::size_t length = 2; length <= 70; length += 2) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(length) + " bytes, " +
                         (kind == 0 ? "random" : kind == 1 ? "extremes" : "small steps"));
            bytes row(length), above(length);
            for (std::size_t i = 0; i < length; ++i) {
                const unsigned v = unsigned(random());
                // Extremes: 0 and 255 only, so differences reach ±255 and
                // many predictions tie; small steps: values a few apart.
                row[i] = static_cast<unsigned char>(kind == 0 ? v : kind == 1 ? (v & 1) * 255 : 100 + v % 5);
                above[i] = static_cast<unsigned char>(kind == 0 ? v >> 8 : kind == 1 ? (v >> 1 & 1) * 255 : 100 + (v >> 3) % 5);
            }
            expect_paeth(row, above);
        }
    }
}

TEST(paeth, of_a_long_row_is_its_definition)
{
    std::mt19937 random(6);
    bytes row(2 * 8191), above(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<unsigned char>(random());
        above[i] = static_cast<unsigned char>(random());
    }
    expect_paeth(row, above);
}

}  // namespace
