// The converter against the plain reference on generated texts: every
// separator, signs, long numbers, stray bytes and 0x1A at any place, through
// buffers of every small size so that the fast path and the exact path both
// meet every kind of block edge, with each fast-path kernel the build holds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert_in_memory.h"
#include "kernel_choices.h"
#include "same_conversion.h"

namespace {

// 32-bit draws, as unsigned, so that the arithmetic below needs no casts.
struct random_bits {
    std::mt19937 engine;
    explicit random_bits(unsigned seed) : engine(seed) {}
    unsigned operator()() { return unsigned(engine()); }
};

// About four in `one_in` numbers are unusual: signed, long, or with
// leading zeros.
std::string random_number(random_bits &rng, unsigned one_in)
{
    std::string s;
    unsigned kind = rng() % one_in;
    if (kind == 0)
        s += '-';
    else if (kind == 1)
        s += '+';
    unsigned length = kind == 2 ? 1 + rng() % 40 : 1 + rng() % 6;
    if (kind == 3)
        s += std::string(rng() % 10, '0');
    for (unsigned k = 0; k < length; ++k)
        s += char('0' + rng() % 10);
    return s;
}

std::string random_separator(random_bits &rng)
{
    static const char *const separators[] = {" ", "\t", "\n", "\r\n", "\r", "  ", " \t ", "\r\n\r\n", "\v", "\f"};
    return rng() % 8 != 0 ? " " : separators[rng() % 10];
}

// A grid text of rows x columns samples, with a few odd bytes in about a
// third of the texts.
std::string random_text(random_bits &rng, unsigned rows, unsigned columns, unsigned one_in = 20)
{
    std::string text = std::to_string(rows) + random_separator(rng) + std::to_string(columns) + "\n";
    unsigned count = rows * columns + rng() % 3;
    for (unsigned k = 0; k < count; ++k)
        text += random_number(rng, one_in) + random_separator(rng);
    if (rng() % 3 == 0) {
        static const char odd[] = {'x', '.', ',', '\0', '\x1A', '-', '+', '\x80', '\xFF', '\x1A'};
        unsigned faults = 1 + rng() % 3;
        for (unsigned k = 0; k < faults; ++k)
            text.insert(text.begin() + long(rng() % (text.size() + 1)), odd[rng() % sizeof odd]);
    }
    if (rng() % 4 == 0)
        text.resize(rng() % (text.size() + 1));
    return text;
}

// The text converted with every kernel, each held to `want`.
void expect_agreement(const std::string &text, std::size_t capacity, std::size_t chunk, std::size_t output_capacity,
                      const conversion_result &want)
{
    for (cpu_features cpu : kernel_choices()) {
        SCOPED_TRACE(kernel_name(cpu));
        expect_same(convert_in_memory(text, capacity, chunk, output_capacity, cpu), want);
    }
}

TEST(agreement, with_the_reference_on_random_texts)
{
    random_bits rng(20261222);
    for (int round = 0; round < 3000; ++round) {
        std::string text = random_text(rng, 1 + rng() % 12, 1 + rng() % 12);
        conversion_result want = reference_convert(text);
        std::size_t capacity = round % 4 == 0 ? default_input_capacity : 1 + rng() % 40;
        std::size_t chunk = rng() % 2 ? capacity : 1 + rng() % 40;
        SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(capacity) + ", chunk " +
                     std::to_string(chunk) + ", text: " + ::testing::PrintToString(text));
        expect_agreement(text, capacity, chunk, 3 + rng() % 20, want);
        if (::testing::Test::HasFailure())
            return;
    }
}

// Long runs of plain numbers, some of them signed, so that whole blocks of
// text are read at once and meet buffer edges, a full output buffer and the
// odd number between them.
TEST(agreement, with_the_reference_on_long_texts)
{
    random_bits rng(7);
    for (int round = 0; round < 600; ++round) {
        const unsigned one_in = round % 3 == 0 ? 300 : round % 3 == 1 ? 40 : 12;
        std::string text = random_text(rng, 1 + rng() % 60, 1 + rng() % 60, one_in);
        conversion_result want = reference_convert(text);
        std::size_t capacity = 64 + rng() % 400;
        std::size_t chunk = rng() % 2 ? capacity : 1 + rng() % 200;
        std::size_t output_capacity = 3 + rng() % 300;
        SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(capacity) + ", chunk " +
                     std::to_string(chunk) + ", output " + std::to_string(output_capacity));
        expect_agreement(text, capacity, chunk, output_capacity, want);
        if (::testing::Test::HasFailure())
            return;
    }
}

// Numbers of every length from 1 to 10 digits in every mix, a few with a
// sign, some signs straight after the number before ("5-1"), between one
// to three whitespace bytes: every pattern of digits and other bytes that
// an 8-byte span of the vector kernels can hold, at every place in a block.
std::string span_pattern_text(random_bits &rng, unsigned rows, unsigned columns)
{
    static const char *const separators[] = {" ", "\t", "\n", "\r\n", "  ", " \r\n"};
    const unsigned more_digits = 3 + rng() % 7;  // in 10: the chance of one more digit
    const unsigned signs = rng() % 3;            // none, few, many
    std::string text = std::to_string(rows) + " " + std::to_string(columns) + "\n";
    const unsigned count = rows * columns + rng() % 3;
    for (unsigned k = 0; k < count; ++k) {
        if (signs != 0 && rng() % (signs == 1 ? 16 : 2) == 0) {
            if (!text.empty() && rng() % 4 == 0 && text.back() == ' ')
                text.pop_back();  // the sign straight after the digits before
            text += rng() % 2 ? '-' : '+';
        }
        unsigned length = 1;
        while (length < 10 && rng() % 10 < more_digits)
            ++length;
        for (unsigned d = 0; d < length; ++d)
            text += char('0' + rng() % 10);
        text += separators[rng() % 4 != 0 ? 0 : rng() % 6];
    }
    return text;
}

TEST(agreement, with_the_reference_on_every_span_pattern)
{
    random_bits rng(20261231);
    for (int round = 0; round < 400; ++round) {
        const std::string text = span_pattern_text(rng, 1 + rng() % 50, 1 + rng() % 50);
        const conversion_result want = reference_convert(text);
        const std::size_t capacity = round % 2 == 0 ? default_input_capacity : 80 + rng() % 300;
        const std::size_t output_capacity = round % 3 == 0 ? default_output_capacity : 3 + rng() % 400;
        SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(capacity) + ", output " +
                     std::to_string(output_capacity) + ", text: " + ::testing::PrintToString(text));
        expect_agreement(text, capacity, capacity, output_capacity, want);
        if (::testing::Test::HasFailure())
            return;
    }
}

// Value mode's whole cells, which the span kernels read under scale 1 and
// a whole offset, held to value mode with the portable kernels: the image,
// the fault, and the report with its range, on texts of whole numbers with
// the span patterns' mix of lengths and signs, voids, values clamped at
// either end, and now and then a decimal or a stray byte.
TEST(agreement, value_mode_whole_cells_with_every_kernel)
{
    random_bits rng(20261232);
    const char *const offsets[] = {"0", "400", "-1000", "70000", "-70000", "123456789012"};
    for (int round = 0; round < 240; ++round) {
        value_rules rules;
        ASSERT_TRUE(parse_decimal_text(offsets[round % 6], rules.offset));
        rules.has_void_marker = round % 5 != 0;
        ASSERT_TRUE(parse_decimal_text(round % 10 == 1 ? "5" : "-9999", rules.void_marker));
        rules.void_sample = 3;
        std::string text = span_pattern_text(rng, 1 + rng() % 40, 1 + rng() % 40);
        for (unsigned k = rng() % 6; k > 0; --k) {
            static const char *const odd[] = {" -9999 ", " 12.5 ", " x ", " 65535 ", " -1 ", " 1e3 "};
            text.insert(text.find('\n') + 1 + rng() % (text.size() - text.find('\n')), odd[rng() % 6]);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", offset " + offsets[round % 6] +
                     ", text: " + ::testing::PrintToString(text));
        const std::size_t capacity = round % 2 == 0 ? default_input_capacity : 80 + rng() % 300;
        value_cells portable(rules);
        portable.cpu = portable_features();
        const conversion_result want = convert_cells_in_memory(text, portable, capacity);
        for (cpu_features cpu : kernel_choices()) {
            SCOPED_TRACE(kernel_name(cpu));
            value_cells cells(rules);
            cells.cpu = cpu;
            expect_same(convert_cells_in_memory(text, cells, capacity), want);
            expect_same_report(cells.counted, portable.counted);
            decimal lowest, highest, want_lowest, want_highest;
            EXPECT_EQ(range_ends(cells.counted.values, lowest, highest),
                      range_ends(portable.counted.values, want_lowest, want_highest));
            EXPECT_TRUE(same_value(lowest, want_lowest));
            EXPECT_TRUE(same_value(highest, want_highest));
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(agreement, with_a_stray_byte_at_every_position)
{
    const std::string base = "3 4\r\n1 22 333 4444\r\n55555 65535 -7 +8\r\n00009 10 11 123456789\r\n";
    for (char odd : {'x', '\0', '\x1A', '-'}) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            std::string text = base;
            text.insert(at, 1, odd);
            SCOPED_TRACE(::testing::PrintToString(text));
            conversion_result want = reference_convert(text);
            for (std::size_t capacity : {std::size_t(1), std::size_t(7), std::size_t(16), std::size_t(19),
                                         default_input_capacity})
                expect_agreement(text, capacity, capacity, 4, want);
        }
    }
}

}  // namespace
