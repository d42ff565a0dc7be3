// The order of decimals however written, which the range of a run's values
// is kept by, and the ends of a range taken on both reading routes.
#include <gtest/gtest.h>

#include <ostream>

#include "decimal/decimal_value.h"
#include "decimal/value_range.h"

namespace {

struct order_case {
    const char *a, *b;
    int order;
};

void PrintTo(const order_case &c, std::ostream *os) { *os << c.a << " vs " << c.b; }

const order_case order_cases[] = {
    {"-9999", "-9999.0", 0},
    {"0", "-0.0", 0},
    {"0.5", "5e-1", 0},
    {"1", "0", 1},
    {"-1", "0", -1},
    {"-1", "1", -1},
    {"10", "9.99", 1},       // more digits, yet smaller: the order of magnitude first
    {"-10", "-9.99", -1},
    {"0.001", "0.0009999", 1},
    {"123.456", "123.4560000001", -1},
    {"1e300", "9e299", 1},
    {"-1e-300", "-2e-301", -1},
    // Digits past the 19th, in a tail of their own, count too.
    {"1.0000000000000000001", "1", 1},
    {"-1.0000000000000000001", "-1", -1},
    {"1.00000000000000000012", "1.00000000000000000011", 1},
    {"1.000000000000000000111", "1.00000000000000000011", 1},
    {"-1.000000000000000000111", "-1.00000000000000000011", -1},
    {"123456789012345678901234", "1234567890123456789012.34e2", 0},
    // Exponents of any length: the order of magnitude, then the digits.
    {"1e999999999999", "9e999999999998", 1},
    {"99e999999999999", "1e1000000000001", -1},
    {"-1e999999999999", "-9e999999999998", -1},
    {"1e999999999999", "10e999999999998", 0},
    {"1.00000000000000000001e999999999999", "1e999999999999", 1},
    {"1e-999999999999", "1e-1000000000000", 1},
    {"1e-999999999999", "0", 1},
    {"-1e-999999999999", "0", -1},
    {"1e999999999999", "1e300", 1},
    {"1e-999999999999", "1e-300", -1},
    {"1e100000001", "9e100000000", 1},  // a far exponent and a near one
};

class ordered : public ::testing::TestWithParam<order_case> {};

TEST_P(ordered, compares_the_numbers_not_the_texts)
{
    const order_case &c = GetParam();
    decimal a, b;
    ASSERT_TRUE(parse_decimal_text(c.a, a));
    ASSERT_TRUE(parse_decimal_text(c.b, b));
    EXPECT_EQ(compare_decimals(a, b), c.order);
    EXPECT_EQ(compare_decimals(b, a), -c.order);
}

INSTANTIATE_TEST_SUITE_P(cases, ordered, ::testing::ValuesIn(order_cases));

TEST(value_range, ends_gather_both_routes_and_merge)
{
    value_range first, second;
    decimal d;
    for (const char *text : {"12.5", "-3.25", "7"}) {
        ASSERT_TRUE(parse_decimal_text(text, d));
        note_value(first, d);
    }
    note_whole_value(second, 40);
    note_whole_value(second, -3);
    merge_ranges(first, second);
    // Ranges merged later, one with values inside, one with none, move no end.
    value_range inside, none;
    note_whole_value(inside, 5);
    merge_ranges(first, inside);
    merge_ranges(first, none);
    decimal lowest, highest;
    ASSERT_TRUE(range_ends(first, lowest, highest));
    char text[decimal_text_size];
    format_decimal(lowest, text);
    EXPECT_STREQ(text, "-3.25");
    format_decimal(highest, text);
    EXPECT_STREQ(text, "40");
    EXPECT_FALSE(range_ends(value_range{}, lowest, highest));
}

}  // namespace
