// Decimal values and value x scale + offset, computed from the digits:
// rounding ties away from zero, exponents, clamping at both ends, and the
// texts that are not numbers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "decimal/decimal_value.h"

namespace {

#define N78 "999999999999999999999999999999999999999999999999999999999999999999999999999999"
#define N77 "99999999999999999999999999999999999999999999999999999999999999999999999999999"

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
    // Every digit counts: past the 19th, a digit breaks a tie or makes one.
    {"1000.1666666666666667", "3", "0", 3001, clamp::none},  // 3000.5000000000000001
    {"1000.1666666666666666", "3", "0", 3000, clamp::none},  // 3000.4999999999999998
    {"10000000000000000000.9", "1", "-10000000000000000000", 1, clamp::none},
    {"10000000000000000000.4", "1", "-10000000000000000000", 0, clamp::none},
    {"2.5000000000000000000000001", "1", "0", 3, clamp::none},
    {"-2.4999999999999999999999999", "-1", "0", 2, clamp::none},
    {"7", "1", "-10000000000000000000000.5", 0, clamp::below},
    {"10000000000000000000000.5", "1", "-10000000000000000000000", 1, clamp::none},
    {"0.1234567890123456789012345678901234567891", "100000", "0", 12346, clamp::none},
    {"33333.33333333333333333333333333333333333", "1.5", "0.000000000000000000000000000000000000001", 50000,
     clamp::none},  // 49999.999...9995 + 1e-39 = 49999.9999...99965: no tie
    {"0.33333333333333333333333333333333333335", "1.5", "0", 1, clamp::none},  // just above 0.5
    {"0.33333333333333333333333333333333333333", "1.5", "0", 0, clamp::none},  // just below
    // A term far below the last digit that matters moves only a tie or zero.
    {"-1e-39", "1", "1.5", 1, clamp::none},
    {"1e-39", "1", "1.5", 2, clamp::none},
    {"-1e-39", "1", "-1.5", 0, clamp::below},
    {"1e-400", "1", "-0.5", 0, clamp::none},
    {"-1e-400", "1", "0.5", 0, clamp::none},
    {"1e-400", "1", "0.5", 1, clamp::none},
    {"-1e-400", "1", "0", 0, clamp::none},
    {"12345.5", "1", "1e-100000", 12346, clamp::none},
    {"12345.5", "1", "-1e-100000", 12345, clamp::none},
    {"-5e-100000", "1", "65535.5", 65535, clamp::none},
    // Sums that would overflow 64 bits on the way.
    {"0.000000000001", "1", "18446745", 65535, clamp::above},
    {"-0.000000000001", "1", "-18446745", 0, clamp::below},
    {"0.5", "1", "999999999999999", 65535, clamp::above},
    // Exponents beyond any binary floating point: zero stays zero.
    {"0", "1e5000", "0", 0, clamp::none},
    {"0", "1e5000", "12", 12, clamp::none},
    {"1e5000", "1e-5000", "0", 1, clamp::none},
    {"2.5e-5000", "1e5000", "0", 3, clamp::none},
    {"1e5000", "1", "-1e5000", 0, clamp::none},
    {"1e5000", "1", "0", 65535, clamp::above},
    {"-1e5000", "1e5000", "0", 0, clamp::below},
    // Exponents of any length, read exactly: terms far apart in size meet
    // where a scale brings them back.
    {"1e100000003", "1e-100000000", "0", 1000, clamp::none},
    {"1e999999999999", "1e-999999999999", "-1", 0, clamp::none},
    {"-1e999999999999", "1e-999999999999", "5", 4, clamp::none},
    {"1e999999999999", "1e-999999999994", "0", 65535, clamp::above},
    {"1e999999999999", "1e-1000000000003", "0.5", 1, clamp::none},  // 0.0001 + 0.5
    {"5e-999999999999", "1e999999999999", "-4.5", 1, clamp::none},
    {"1e999999999999", "1", "0", 65535, clamp::above},
    {"0", "1e999999999999", "7", 7, clamp::none},
    {"0e999999999999", "1", "7", 7, clamp::none},
    {"5", "1", "1e999999999999", 65535, clamp::above},
    {"5", "1", "-1e999999999999", 0, clamp::below},
    // The longest exponents a number of 80 bytes holds.
    {"25e" "10000000000000000000000000000000000000000000000000000000000000000000000000001",
     "1e-" "10000000000000000000000000000000000000000000000000000000000000000000000000000", "0", 250, clamp::none},
    {"1e" N78, "1e-" N77, "0", 65535, clamp::above},
    {"-1e" N77, "1", "0", 0, clamp::below},
    // Far below the units, a term moves only a tie or zero.
    {"1e-999999999999", "1", "1.5", 2, clamp::none},
    {"-1e-999999999999", "1", "1.5", 1, clamp::none},
    {"1e-999999999999", "1", "-0.5", 0, clamp::none},
    {"-1e-999999999999", "1", "0.5", 0, clamp::none},
    {"-1e-999999999999", "1", "0", 0, clamp::none},
    {"1e-" N77, "1", "0.5", 1, clamp::none},
    {"12345.5", "1", "-1e-999999999999", 12345, clamp::none},
    {"5", "1", "1e-999999999999", 5, clamp::none},
    {"1e20", "1", "-1e-999999999999", 65535, clamp::above},
    // Far above them, terms that cancel, or nearly.
    {"1e999999999999", "1", "-1e999999999999", 0, clamp::none},
    {"12e999999999999", "1", "-1.2e1000000000000", 0, clamp::none},
    {"13e999999999999", "1", "-1.2e1000000000000", 65535, clamp::above},
    {"11e999999999999", "1", "-1.2e1000000000000", 0, clamp::below},
    {"1e999999999999", "-1", "1.0000000000000000000000001e999999999999", 65535, clamp::above},
    {"1e999999999999", "1", "-1e999999999998", 65535, clamp::above},
    // A far term beside one at the largest exponent held as an int.
    {"1e100000001", "1", "-10e100000000", 0, clamp::none},
    {"1e100000000", "1", "-1e100000001", 0, clamp::below},
    // Digits past the 19th, far out.
    {"2.50000000000000000000000000001e99999999999999999999", "1e-99999999999999999999", "0", 3, clamp::none},
    {"2.49999999999999999999999999999e99999999999999999999", "1e-99999999999999999999", "0", 2, clamp::none},
    // Infinities clamp by their sign, and the scale's.
    {"inf", "1", "0", 65535, clamp::above},
    {"-inf", "1", "70000", 0, clamp::below},
    {"inf", "-2", "0", 0, clamp::below},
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
    const std::string longest(80, '7');
    for (const char *text : {"", ".", "-", "+.", "e5", "1e", "1.2.3", "1e+", "--1", "1 ", "0x10", "1,5", "na",
                             "nan(", "nan(x y)", "infinit", "nanx", "in", "1nan"})
        EXPECT_FALSE(parse_decimal_text(text, d)) << text;
    for (const char *text : {"0", "+7", "-.5", "5.", "1E-3", "007", "1e+3", longest.c_str(), "1e" N78})
        EXPECT_TRUE(parse_decimal_text(text, d)) << text;
    EXPECT_FALSE(parse_decimal_text((longest + "7").c_str(), d)) << "81 bytes";
}

TEST(decimal, nan_and_infinity_as_printf_writes_them)
{
    for (const char *text : {"nan", "NaN", "NAN", "-nan", "+nan", "nan(ind)", "-nan(ind)", "nan(0x7ff8_1)", "nan()"}) {
        decimal d;
        ASSERT_TRUE(parse_decimal_text(text, d)) << text;
        EXPECT_EQ(int(d.special), int(nonfinite::not_a_number)) << text;
        EXPECT_TRUE(d.more) << text << ": the quick paths must turn it down";
    }
    for (const char *text : {"inf", "INF", "-inf", "+Infinity", "-INFINITY"}) {
        decimal d;
        ASSERT_TRUE(parse_decimal_text(text, d)) << text;
        EXPECT_EQ(int(d.special), int(nonfinite::infinity)) << text;
        EXPECT_EQ(d.negative, text[0] == '-') << text;
        EXPECT_TRUE(d.more) << text;
    }
}

// Whether a cell is a void: the same number, or the same to 15
// significant digits; nan always.
struct marker_case {
    const char *cell, *marker;
    bool void_cell;
};

void PrintTo(const marker_case &c, std::ostream *os) { *os << c.cell << " against " << c.marker; }

const marker_case marker_cases[] = {
    {"-9999", "-9999", true},
    {"-9999.000", "-9.999e3", true},
    {"9999", "-9999", false},
    {"-9998.9", "-9999", false},
    {"0", "-0", true},
    {"0", "0.0", true},
    // A float32 band's lowest, as GDAL writes the cells and as tools shorten the marker.
    {"-3.4028234663852886e+38", "-3.40282346638529e+38", true},
    {"-3.40282346638529e+38", "-3.4028234663852886e+38", true},
    {"-3.4028234663852886e+38", "-3.40282346638528e+38", false},
    {"3.4028234663852886e+38", "-3.40282346638529e+38", false},
    // The smallest normal double: neither 0 nor a neighbour is it.
    {"2.2250738585072014e-308", "2.2250738585072014e-308", true},
    {"0", "2.2250738585072014e-308", false},
    {"2.3e-308", "2.2250738585072014e-308", false},
    {"2.225073858507201e-308", "2.2250738585072014e-308", true},
    // Past the 19th digit, and at the rounding's edge.
    {"-9999.0000000000000000001", "-9999", true},
    {"1.00000000000000000000000000001", "1.00000000000000000000000000002", true},
    {"1.000000000000005", "1.00000000000001", true},
    {"1.0000000000000049999999", "1.00000000000001", false},
    {"9.999999999999995", "10", true},
    {"9.999999999999994", "10", false},
    {"123456789012345678901", "123456789012345000000", false},
    {"123456789012345678901", "123456789012346000000", true},
    {"123456789012344678901", "123456789012346000000", false},
    // nan is a void whatever the marker; inf only where the marker is inf.
    {"nan", "-9999", true},
    {"-NaN", "nan", true},
    {"-9999", "nan", false},
    {"0", "nan", false},
    {"inf", "inf", true},
    {"-inf", "inf", false},
    {"inf", "-9999", false},
    {"1e400", "inf", false},
    // Exponents of any length, the rounding carried into them.
    {"1e999999999999", "1.00000000000000001e999999999999", true},
    {"9.999999999999995e999999999999", "1e1000000000000", true},
    {"9.999999999999994e999999999999", "1e1000000000000", false},
    {"1e999999999999", "1e999999999998", false},
    {"-1e999999999999", "1e999999999999", false},
    {"1e-999999999999", "0", false},
    {"1e100000001", "10e100000000", true},  // a far exponent and a near one
};

class marker : public ::testing::TestWithParam<marker_case> {};

TEST_P(marker, decides_the_void)
{
    const marker_case &c = GetParam();
    decimal v, m;
    ASSERT_TRUE(parse_decimal_text(c.cell, v));
    ASSERT_TRUE(parse_decimal_text(c.marker, m));
    EXPECT_EQ(matches_marker(v, m), c.void_cell);
    // The whole-cell path must agree: a whole cell matches exactly when it
    // is whole_marker's number.
    if (v.special == nonfinite::none && !v.more && v.exponent == 0 && v.digits < 1000000000ull) {
        const std::int64_t cell = v.negative ? -std::int64_t(v.digits) : std::int64_t(v.digits);
        std::int64_t whole;
        EXPECT_EQ(whole_marker(m, whole) && whole == cell, c.void_cell) << "whole_marker";
    }
}

INSTANTIATE_TEST_SUITE_P(cases, marker, ::testing::ValuesIn(marker_cases));

TEST(decimal, whole_marker_of_exponents_and_fractions)
{
    const struct {
        const char *marker;
        bool whole;
        std::int64_t value;
    } cases[] = {{"1e7", true, 10000000},          {"-0.1e8", true, -10000000}, {"-9999.0", true, -9999},
                 {"12.0000000000000001", true, 12}, {"12.5", false, 0},         {"nan", false, 0},
                 {"1e20", false, 0},                {"0", true, 0},
                 {"1e999999999999", false, 0},      {"1e-999999999999", false, 0}};
    for (const auto &c : cases) {
        decimal m;
        ASSERT_TRUE(parse_decimal_text(c.marker, m));
        std::int64_t whole = -1;
        EXPECT_EQ(whole_marker(m, whole), c.whole) << c.marker;
        if (c.whole) {
            EXPECT_EQ(whole, c.value) << c.marker;
        }
    }
}

TEST(decimal, the_same_value_however_written)
{
    decimal a, b;
    const char *const same[][2] = {{"-9999", "-9999.0"},
                                   {"0", "-0"},
                                   {"1e3", "1000"},
                                   {"0.50", ".5"},
                                   {"-9999", "-9.999e3"},
                                   {"1e999999999999", "10e999999999998"},
                                   {"1000e99999999999999999999", "1e100000000000000000002"},
                                   {"-2.5e-999999999999", "-25e-1000000000000"},
                                   {"1.0000000000000000000001e99999999999999999999",
                                    "10000000000000000000001e99999999999999999977"},
                                   {"1e100000001", "10e100000000"}};
    for (const auto &pair : same) {
        ASSERT_TRUE(parse_decimal_text(pair[0], a));
        ASSERT_TRUE(parse_decimal_text(pair[1], b));
        EXPECT_TRUE(same_value(a, b)) << pair[0] << " and " << pair[1];
    }
    const char *const different[][2] = {{"1e999999999999", "1e999999999998"},
                                        {"1e999999999999", "-1e999999999999"},
                                        {"1e-999999999999", "1e999999999999"},
                                        {"1e100000001", "1e100000000"}};
    for (const auto &pair : different) {
        ASSERT_TRUE(parse_decimal_text(pair[0], a));
        ASSERT_TRUE(parse_decimal_text(pair[1], b));
        EXPECT_FALSE(same_value(a, b)) << pair[0] << " and " << pair[1];
    }
    ASSERT_TRUE(parse_decimal_text("-9999", a));
    ASSERT_TRUE(parse_decimal_text("9999", b));
    EXPECT_FALSE(same_value(a, b));
    ASSERT_TRUE(parse_decimal_text("-9998.9", b));
    EXPECT_FALSE(same_value(a, b));
}

TEST(decimal, shown_as_written_in_messages)
{
    const char *const cases[][2] = {{"-400", "-400"},
                                    {"12.50", "12.50"},
                                    {"-2.5E-1", "-0.25"},
                                    {"1e3", "1000"},
                                    {"0.05", "0.05"},
                                    {"1e300", "1e300"},
                                    {"0.000000000001", "0.000000000001"},
                                    {"10000000000000000065535", "10000000000000000065535"},
                                    {"-1000.16666666666666666666666666666666666667", "-1000.16666666666666666666666666666666666667"},
                                    {"1.5e-400", "15e-401"},
                                    {"-inf", "-inf"},
                                    // Exponents of any length, as they are.
                                    {"2.5e-9999999999", "25e-10000000000"},
                                    {"1e999999999999", "1e999999999999"},
                                    {"-1.5E+000000000000000000000123456789012345678901234567890",
                                     "-15e123456789012345678901234567889"},
                                    {"1.00000000000000000000000001e-99999999999999999999",
                                     "100000000000000000000000001e-100000000000000000025"},
                                    {"0e999999999999", "0"},
                                    {"-nan(ind)", "nan"}};
    for (const auto &c : cases) {
        decimal d;
        ASSERT_TRUE(parse_decimal_text(c[0], d));
        char text[decimal_text_size];
        format_decimal(d, text);
        EXPECT_STREQ(text, c[1]) << c[0];
        // A message's number, pasted back, is the same number.
        decimal back;
        ASSERT_TRUE(parse_decimal_text(text, back)) << text;
        EXPECT_TRUE(same_value(d, back) || d.special == nonfinite::not_a_number) << text;
    }
}

}  // namespace
