// The reading rules, case by case, through both cell readers, the plain one
// with each fast-path kernel the build holds: each text is converted with
// the default buffers and with buffers so small that every number crosses a
// block edge, and again behind a hundred plain samples and before enough
// whitespace that the 64-byte block reader meets it. Value cells follow the
// same rules; a row says what value mode gives only where the decimal
// grammar or clamping makes it differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "convert_in_memory.h"
#include "kernel_choices.h"
#include "same_conversion.h"
#include "text/value_samples.h"

namespace {

using S = std::vector<unsigned>;

struct expected_fault {
    fault_kind kind = fault_kind::none;
    fault_place place = fault_place::rows;
    std::uint64_t sample = 0;
    std::uint64_t line = 0;
    unsigned char byte = 0;
    std::uint16_t value = 0;  // the dimension taken, for out_of_range
};

// What value mode (scale 1, offset 0) gives instead, for the rows where it
// differs.
struct in_value_mode {
    bool differs = false;
    S samples;
    expected_fault fault;
};

struct reader_case {
    const char *name;
    std::string text;
    unsigned rows, columns;
    S samples;
    expected_fault fault;
    in_value_mode values = {};
};

in_value_mode as_values(S samples, expected_fault fault) { return {true, std::move(samples), fault}; }

// A failing case shows its name and its text, not the struct's bytes.
void PrintTo(const reader_case &c, std::ostream *os) { *os << c.name << ": " << ::testing::PrintToString(c.text); }

expected_fault clean() { return {}; }
expected_fault too_long_at(std::uint64_t sample, std::uint64_t line)
{
    return {fault_kind::too_long, fault_place::samples, sample, line, 0, 0};
}
expected_fault ends_at(std::uint64_t sample) { return {fault_kind::end, fault_place::samples, sample, 0, 0, 0}; }
expected_fault stray_at(std::uint64_t sample, std::uint64_t line, unsigned char byte)
{
    return {fault_kind::stray, fault_place::samples, sample, line, byte, 0};
}
expected_fault sign_at(std::uint64_t sample, std::uint64_t line)
{
    return {fault_kind::sign_alone, fault_place::samples, sample, line, 0, 0};
}
expected_fault in_dimension(fault_kind kind, fault_place place, std::uint64_t line = 0, unsigned char byte = 0)
{
    return {kind, place, 0, line, byte, 0};
}
expected_fault out_of_range(fault_place place, std::uint64_t line, std::uint16_t value_taken)
{
    return {fault_kind::out_of_range, place, 0, line, 0, value_taken};
}

std::string long_number()
{
    // 400 digits: 1 followed by 399 zeros; 10^399 mod 65536 is 0, since
    // 2^16 divides 10^16. With "7" appended the value is 7.
    return "1" + std::string(399, '0');
}

const S one_to_six{1, 2, 3, 4, 5, 6};
const auto R = fault_place::rows;
const auto C = fault_place::columns;

const reader_case cases[] = {
    // Separators: any run of the six whitespace bytes, lines meaning nothing.
    {"one line", "2 3 1 2 3 4 5 6", 2, 3, one_to_six, clean()},
    {"three lines", "2 3\n1 2 3\n4 5 6\n", 2, 3, one_to_six, clean()},
    {"tabs", "2\t3\n1\t2\t3\n4\t5\t6", 2, 3, one_to_six, clean()},
    {"many spaces", "  2    3   1  2 3     4 5 6   ", 2, 3, one_to_six, clean()},
    {"blank lines", "\n\n2 3\n\n\n1 2 3\n\n4 5 6\n\n", 2, 3, one_to_six, clean()},
    {"CR LF", "2 3\r\n1 2 3\r\n4 5 6\r\n", 2, 3, one_to_six, clean()},
    {"lone CR", "2 3\r1 2 3\r4 5 6\r", 2, 3, one_to_six, clean()},
    {"VT and FF", "2\v3\f1\v\f2 3\t\r\n4\f5\v6", 2, 3, one_to_six, clean()},
    {"dimensions anywhere", "2\n\n3 1 2\n3 4\n5\n6", 2, 3, one_to_six, clean()},
    {"no whitespace at the end", "1 2 7 8", 1, 2, S{7, 8}, clean()},

    // Values: modulo 65536, decimal however written.
    {"minus one", "1 1 -1", 1, 1, S{65535}, clean(), as_values(S{0}, clean())},
    {"65536 wraps", "1 1 65536", 1, 1, S{0}, clean(), as_values(S{65535}, clean())},
    {"leading zeros", "1 1 00012", 1, 1, S{12}, clean()},
    {"largest", "1 3 65535 0 65535", 1, 3, S{65535, 0, 65535}, clean()},
    {"seven and eight digits", "1 4 9999999 99999999 1234567 12345678", 1, 4,
     S{9999999 % 65536, 99999999 % 65536, 1234567 % 65536, 12345678 % 65536}, clean(),
     as_values(S(4, 65535), clean())},
    {"400 digits", "1 2 " + long_number() + " " + long_number() + "7", 1, 2, S{0, 7}, clean(),
     as_values(S{0, 0}, too_long_at(1, 1))},
    {"long number with leading zeros", "1 0000000000000000001 9", 1, 1, S{9}, clean()},

    // Signs.
    {"plus changes nothing", "1 2 +5 +0", 1, 2, S{5, 0}, clean()},
    {"minus zero", "1 1 -0", 1, 1, S{0}, clean()},
    {"a sign ends the number before it", "1 4 5-1 5+3", 1, 4, S{5, 65535, 5, 3}, clean(),
     as_values(S{5, 0, 5, 3}, clean())},
    {"a lone sign is used up by one read", "1 3\n5 - 9", 1, 3, S{5, 5, 9}, sign_at(2, 2)},
    {"two signs", "1 2 --5", 1, 2, S{0, 65531}, sign_at(1, 1), as_values(S{0, 0}, sign_at(1, 1))},
    {"sign at the end of the text", "1 3 7 +", 1, 3, S{7, 7, 7}, sign_at(2, 1)},
    {"sign before a stray byte", "1 3 7 -x 9", 1, 3, S{7, 7, 7}, sign_at(2, 1)},

    // Stray bytes: every later read stops at the same byte.
    {"a letter", "1 3\n5 x 9", 1, 3, S{5, 5, 5}, stray_at(2, 2, 'x')},
    {"a decimal point", "1 3\n12.5 7", 1, 3, S{12, 12, 12}, stray_at(2, 2, '.'), as_values(S{13, 7, 7}, ends_at(3))},
    {"a comma", "1 3 1,2,3", 1, 3, S{1, 1, 1}, stray_at(2, 1, ',')},
    {"a NUL byte", std::string("1 3 4 \0 6", 9), 1, 3, S{4, 4, 4}, stray_at(2, 1, 0)},
    {"a high byte", "1 2 4 \xC3\xA9", 1, 2, S{4, 4}, stray_at(2, 1, 0xC3)},
    {"first sample unreadable is 0", "1 2 x", 1, 2, S{0, 0}, stray_at(1, 1, 'x')},
    {"line counted by line feeds", "1 3\r\n5\r\n\r\n6 y", 1, 3, S{5, 6, 6}, stray_at(3, 4, 'y')},
    {"lone CR is not a line end", "1 3\r5\r6 y", 1, 3, S{5, 6, 6}, stray_at(3, 1, 'y')},
    {"after the last sample nothing is read", "1 1 5 x -", 1, 1, S{5}, clean()},
    {"a stray straight after a number", "1 3 5 7x 9", 1, 3, S{5, 7, 7}, stray_at(3, 1, 'x')},
    // The bytes next to the whitespace range and next to the digits.
    {"backspace", "1 3 5 \b 9", 1, 3, S{5, 5, 5}, stray_at(2, 1, 0x08)},
    {"shift out", "1 3 5 \x0E 9", 1, 3, S{5, 5, 5}, stray_at(2, 1, 0x0E)},
    {"unit separator", "1 3 5 \x1F 9", 1, 3, S{5, 5, 5}, stray_at(2, 1, 0x1F)},
    {"exclamation mark", "1 3 5 ! 9", 1, 3, S{5, 5, 5}, stray_at(2, 1, '!')},
    {"slash after a number", "1 3 5/ 9", 1, 3, S{5, 5, 5}, stray_at(2, 1, '/')},
    {"colon before a number", "1 3 5 :9", 1, 3, S{5, 5, 5}, stray_at(2, 1, ':')},

    // What the decimal grammar adds: a point, an exponent. A cell ends
    // where the grammar cannot go on.
    {"a second point", "1 3 2..5 3", 1, 3, S{2, 2, 2}, stray_at(2, 1, '.'), as_values(S{2, 1, 3}, clean())},
    {"an exponent", "1 2 1e2 9", 1, 2, S{1, 1}, stray_at(2, 1, 'e'), as_values(S{100, 9}, clean())},
    {"an exponent with no digits", "1 3 4 7e+ 9", 1, 3, S{4, 7, 7}, stray_at(3, 1, 'e'),
     as_values(S{4, 7, 7}, stray_at(3, 1, 'e'))},
    {"a sign before a lone point", "1 3 4 -.x 9", 1, 3, S{4, 4, 4}, sign_at(2, 1), as_values(S{4, 4, 4}, sign_at(2, 1))},
    {"a lone point", "1 3 4 . 9", 1, 3, S{4, 4, 4}, stray_at(2, 1, '.')},
    {"a point first", "1 2 .5 9", 1, 2, S{0, 0}, stray_at(1, 1, '.'), as_values(S{1, 9}, clean())},

    // End of text: the real end, or the first 0x1A.
    {"fewer samples than needed", "1 4 7 8", 1, 4, S{7, 8, 8, 8}, ends_at(3)},
    {"Ctrl-Z ends the text", "1 3 5 6\x1A 7", 1, 3, S{5, 6, 6}, ends_at(3)},
    {"Ctrl-Z inside a number", "1 2 12\x1A" "34 5", 1, 2, S{12, 12}, ends_at(2)},
    {"Ctrl-Z hides a stray byte", "1 2 5\x1Ax", 1, 2, S{5, 5}, ends_at(2)},
    {"no samples at all is 0", "2 2", 2, 2, S{0, 0, 0, 0}, ends_at(1)},

    // Dimensions.
    {"zero rows", "0 5 1 2", 0, 5, S{}, clean()},
    {"zero columns", "5 0 x", 5, 0, S{}, clean()},
    {"empty text", "", 0, 0, S{}, in_dimension(fault_kind::end, R)},
    {"whitespace only", " \r\n\t ", 0, 0, S{}, in_dimension(fault_kind::end, R)},
    {"only Ctrl-Z", "\x1A" "2 2 1 2 3 4", 0, 0, S{}, in_dimension(fault_kind::end, R)},
    {"rows only", "3", 3, 0, S{}, in_dimension(fault_kind::end, C)},
    {"text not starting with a number", "\nrows 2", 0, 0, S{}, in_dimension(fault_kind::stray, R, 2, 'r')},
    {"columns not a number", "3 x", 3, 0, S{}, in_dimension(fault_kind::stray, C, 1, 'x')},
    {"rows a lone sign", "- 2 1 1", 0, 0, S{}, in_dimension(fault_kind::sign_alone, R, 1)},
    {"negative rows wrap", "-65535 1 9", 1, 1, S{9}, out_of_range(R, 1, 1)},
    {"minus one rows", "-1 0", 65535, 0, S{}, out_of_range(R, 1, 65535)},
    {"rows too large", "65536 3", 0, 3, S{}, out_of_range(R, 1, 0)},
    {"columns too large", "1\n\n65538 4 5", 1, 2, S{4, 5}, out_of_range(C, 3, 2)},
    {"range fault comes before a later one", "1 70000", 1, 4464, S(4464, 0), out_of_range(C, 1, 4464)},
};

std::vector<unsigned> samples_of(const std::string &image)
{
    std::vector<unsigned> samples;
    for (std::size_t k = header_size; k + pixel_size <= image.size(); k += pixel_size) {
        EXPECT_EQ(image[k], '\0') << "blue byte of pixel " << (k - header_size) / pixel_size;
        samples.push_back(unsigned(static_cast<unsigned char>(image[k + 1])) +
                          256 * unsigned(static_cast<unsigned char>(image[k + 2])));
    }
    return samples;
}

class reading : public ::testing::TestWithParam<reader_case> {};

// The text with a hundred plain samples before its own, on its first line,
// so that no line number moves, and forty after it, so that the block
// reader, which leaves the last 32 samples of a count to the scalar loop,
// still reads blocks when it meets the case's bytes.
std::string behind_plain_samples(const std::string &text, unsigned rows, unsigned columns, std::size_t shift)
{
    std::string prefix = "1 " + std::to_string(std::uint64_t(rows) * columns + 140) + std::string(shift, ' ');
    for (unsigned k = 1; k <= 100; ++k)
        prefix += " " + std::to_string(k * 613 % 65536);
    // The case's own dimensions are its first two numbers.
    const char *const whitespace = " \t\n\v\f\r";
    std::size_t at = text.find_first_not_of(whitespace);
    at = text.find_first_of(whitespace, at);
    at = text.find_first_not_of(whitespace, at);
    at = std::min(text.find_first_of(whitespace, at), text.size());
    const std::size_t line_feeds = std::size_t(std::count(text.begin(), text.begin() + long(at), '\n'));
    std::string suffix = "\n";
    for (unsigned k = 1; k <= 40; ++k)
        suffix += std::to_string(k * 4099 % 65536) + " ";
    return prefix + std::string(line_feeds, '\n') + " " + text.substr(at) + suffix;
}

template <class Cells>
void expect_reading(const std::string &text, Cells &cells, unsigned rows, unsigned columns, const S &samples,
                    const expected_fault &fault)
{
    // A small output buffer makes every pixel meet its edge; the default
    // one leaves the fast path room for whole blocks.
    struct buffers {
        std::size_t capacity, chunk, output;
    };
    for (buffers b : {buffers{default_input_capacity, std::string::npos, default_output_capacity},
                      buffers{default_input_capacity, std::string::npos, 7}, buffers{1, 1, 7}, buffers{3, 2, 7},
                      buffers{16, 16, 7}, buffers{17, 5, 7}}) {
        SCOPED_TRACE("input buffer " + std::to_string(b.capacity) + ", chunk " + std::to_string(b.chunk) +
                     ", output buffer " + std::to_string(b.output));
        Cells fresh = cells;
        conversion_result r = convert_cells_in_memory(text, fresh, b.capacity, b.chunk, b.output);
        EXPECT_EQ(r.rows, rows);
        EXPECT_EQ(r.columns, columns);
        EXPECT_EQ(r.image.size(), header_size + pixel_size * std::size_t(rows) * columns);
        EXPECT_EQ(samples_of(r.image), samples);
        EXPECT_EQ(int(r.fault.kind), int(fault.kind));
        if (fault.kind != fault_kind::none) {
            EXPECT_EQ(int(r.fault.place), int(fault.place));
            EXPECT_EQ(r.fault.sample, fault.sample);
            EXPECT_EQ(r.fault.line, fault.line);
            EXPECT_EQ(r.fault.byte, fault.byte);
            EXPECT_EQ(r.fault.value, fault.value);
        }
    }
}

// The case as it stands, and behind plain samples, held there to the
// independent reference, where the case's dimensions are clean and its
// grid holds samples.
template <class Cells>
void expect_case(const reader_case &c, Cells cells, const S &samples, const expected_fault &fault, bool behind)
{
    expect_reading(c.text, cells, c.rows, c.columns, samples, fault);
    if (!behind || c.rows * c.columns == 0 || (c.fault.kind != fault_kind::none && c.fault.place != fault_place::samples))
        return;
    for (std::size_t shift : {0u, 1u, 7u, 31u, 63u}) {
        SCOPED_TRACE("behind 100 plain samples, shifted by " + std::to_string(shift));
        const std::string text = behind_plain_samples(c.text, c.rows, c.columns, shift);
        for (std::size_t capacity : {default_input_capacity, std::size_t(64), std::size_t(100)}) {
            SCOPED_TRACE("input buffer " + std::to_string(capacity));
            Cells fresh = cells;
            conversion_result want = reference_convert(text);
            // Value mode notes nothing after a stray point: it reads decimals.
            if (!Cells::stray_unread)
                want.fault.after = 0;
            expect_same(convert_cells_in_memory(text, fresh, capacity), want);
        }
    }
}

TEST_P(reading, gives_the_samples_and_the_first_fault)
{
    const reader_case &c = GetParam();
    for (cpu_features cpu : kernel_choices()) {
        SCOPED_TRACE(kernel_name(cpu));
        plain_cells cells;
        cells.cpu = cpu;
        expect_case(c, cells, c.samples, c.fault, true);
    }
}

TEST_P(reading, as_values_gives_the_same_unless_the_grammar_differs)
{
    const reader_case &c = GetParam();
    const in_value_mode &v = c.values;
    // Where value mode differs, the plain reference does not hold behind
    // plain samples either.
    expect_case(c, value_cells(value_rules{}), v.differs ? v.samples : c.samples, v.differs ? v.fault : c.fault,
                !v.differs);
}

INSTANTIATE_TEST_SUITE_P(cases, reading, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<reader_case> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Where a comma may be a point (a grid with a header), a cell that goes on
// from one mark into the other is one fault, and no reading of it is
// taken, wherever the edges of the blocks fall; two marks of one kind are
// two cells, as they always were.
TEST(value_cells, a_point_and_a_comma_in_one_cell_are_a_fault_at_any_edge)
{
    value_rules commas;
    commas.decimal_comma = true;
    const auto mixed_at = [](std::uint64_t sample, std::uint64_t line) {
        return expected_fault{fault_kind::mixed_points, fault_place::samples, sample, line, 0, 0};
    };
    const struct {
        const char *text;
        S samples;
        expected_fault fault;
    } cases[] = {
        {"1 4\n7 8\n261.61,298.49 9", S{7, 8, 8, 8}, mixed_at(3, 3)},
        {"1 3 7 2,5.0 9", S{7, 7, 7}, mixed_at(2, 1)},
        {"1 3 7 -,5. 9", S{7, 7, 7}, mixed_at(2, 1)},
        {"1 3 1.5 .5,", S{2, 2, 2}, mixed_at(2, 1)},
        {"1 3 1.5 .5,\n", S{2, 2, 2}, mixed_at(2, 1)},
        {"1 3 1,2,3 4", S{1, 0, 4}, clean()},
        {"1 3 1.2.3 4", S{1, 0, 4}, clean()},
    };
    // Whitespace after the text leaves the cells room to be read in place.
    for (const auto &c : cases)
        for (const std::string &after : {std::string(), std::string(100, ' ')}) {
            SCOPED_TRACE(::testing::PrintToString(c.text + after));
            value_cells cells(commas);
            expect_reading(c.text + after, cells, 1, unsigned(c.samples.size()), c.samples, c.fault);
        }
}

}  // namespace
