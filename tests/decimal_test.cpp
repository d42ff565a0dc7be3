// Decimal values and value x scale + offset, computed from the digits:
// rounding ties away from zero, exponents, clamping at both ends, and the
// texts that are not numbers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "decimal_value.h"

namespace {

struct scaled_case {
    const char *value, *scale, *offset;
    unsigned sample;
    clamp clamped;
};

void PrintTo(const scaled_case &c, std::ostream *os)
{
    *os << c.value << " x " << c.scale << " + " << c.offset;
}

const scaled_case scaled_cases[] = {
    // Plain values and the default scale and offset.
    {"12", "1", "0", 12, clamp::none},
    {"65535", "1", "0", 65535, clamp::none},
    {"-400", "1", "400", 0, clamp::none},
    {"4000", "1", "400", 4400, clamp::none},
    // Ties go away from zero, computed exactly: no binary rounding.
    {"0.5", "1", "0", 1, clamp::none},
    {"2.5", "1", "0", 3, clamp::none},
    {"0.05", "10", "0", 1, clamp::none},
    {"0.049999999999999999", "10", "0", 0, clamp::none},
    {"-0.5", "1", "1", 1, clamp::none},  // -0.5 + 1 = 0.5
    {"-0.4", "1", "0", 0, clamp::none},
    {"-0.5", "1", "0", 0, clamp::below},  // rounds to -1
    {"1.005", "100", "0", 101, clamp::none},
    {"0.1", "0.1", "0.49", 1, clamp::none},  // 0.01 + 0.49 = 0.5
    // Exponents and points at either end.
    {"1e3", "1", "0", 1000, clamp::none},
    {"-2.5E-1", "1", "1", 1, clamp::none},  // 0.75
    {".5", "1", "0", 1, clamp::none},
    {"4.", "1", "0", 4, clamp::none},
    {"-3.5e2", "-1", "0", 350, clamp::none},
    {"123.456", "1000", "-123000", 456, clamp::none},
    // Clamping at both ends, however far out.
    {"65535.5", "1", "0", 65535, clamp::above},
    {"70000", "1", "0", 65535, clamp::above},
    {"1e300", "1", "0", 65535, clamp::above},
    {"-1e300", "1", "0", 0, clamp::below},
    {"-1", "1", "0", 0, clamp::below},
    {"1e-300", "1", "0", 0, clamp::none},
    // Minus zero is zero.
    {"-0", "1", "0", 0, clamp::none},
    {"-0.0", "1", "5", 5, clamp::none},
    // A huge value cancelled by a huge offset.
    {"100000000000000000000", "1", "-99999999999999999990", 10, clamp::none},
};

class scaled : public ::testing::TestWithParam<scaled_case> {};

TEST_P(scaled, is_rounded_half_away_from_zero_and_clamped)
{
    const scaled_case &c = GetParam();
    decimal v, s, o;
    ASSERT_TRUE(parse_decimal_text(c.value, v));
    ASSERT_TRUE(parse_decimal_text(c.scale, s));
    ASSERT_TRUE(parse_decimal_text(c.offset, o));
    const sample_value got = scaled_sample(v, s, o);
    EXPECT_EQ(got.sample, c.sample);
    EXPECT_EQ(int(got.clamped), int(c.clamped));
}

INSTANTIATE_TEST_SUITE_P(cases, scaled, ::testing::ValuesIn(scaled_cases));

TEST(decimal, texts_that_are_not_numbers)
{
    decimal d;
    for (const char *text : {"", ".", "-", "+.", "e5", "1e", "1.2.3", "1e+", "--1", "1 ", "0x10", "1,5"})
        EXPECT_FALSE(parse_decimal_text(text, d)) << text;
    for (const char *text : {"0", "+7", "-.5", "5.", "1E-3", "007", "1e+3"})
        EXPECT_TRUE(parse_decimal_text(text, d)) << text;
}

TEST(decimal, the_same_value_however_written)
{
    decimal a, b;
    const char *const same[][2] = {{"-9999", "-9999.0"}, {"0", "-0"}, {"1e3", "1000"}, {"0.50", ".5"},
                                   {"-9999", "-9.999e3"}};
    for (const auto &pair : same) {
        ASSERT_TRUE(parse_decimal_text(pair[0], a));
        ASSERT_TRUE(parse_decimal_text(pair[1], b));
        EXPECT_TRUE(same_value(a, b)) << pair[0] << " and " << pair[1];
    }
    ASSERT_TRUE(parse_decimal_text("-9999", a));
    ASSERT_TRUE(parse_decimal_text("9999", b));
    EXPECT_FALSE(same_value(a, b));
    ASSERT_TRUE(parse_decimal_text("-9998.9", b));
    EXPECT_FALSE(same_value(a, b));
}

TEST(decimal, shown_as_written_in_messages)
{
    const char *const cases[][2] = {{"-400", "-400"}, {"12.50", "12.50"}, {"-2.5E-1", "-0.25"}, {"1e3", "1000"},
                                    {"0.05", "0.05"}, {"1e300", "1e300"}};
    for (const auto &c : cases) {
        decimal d;
        ASSERT_TRUE(parse_decimal_text(c[0], d));
        char text[decimal_text_size];
        format_decimal(d, text);
        EXPECT_STREQ(text, c[1]) << c[0];
    }
}

}  // namespace
