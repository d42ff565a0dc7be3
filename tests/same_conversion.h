#pragma once
// One conversion held to another, byte for byte and field for field of the
// fault report, stopping at the first differing image byte.
#include <gtest/gtest.h>

#include "reference_conversion.h"
#include "text/value_samples.h"

inline void expect_same(const conversion_result &got, const conversion_result &want)
{
    ASSERT_EQ(got.rows, want.rows);
    ASSERT_EQ(got.columns, want.columns);
    ASSERT_EQ(got.image.size(), want.image.size());
    for (std::size_t k = 0; k < want.image.size(); ++k)
        ASSERT_EQ(got.image[k], want.image[k]) << "at image byte " << k;
    EXPECT_EQ(int(got.fault.kind), int(want.fault.kind));
    EXPECT_EQ(int(got.fault.place), int(want.fault.place));
    EXPECT_EQ(got.fault.sample, want.fault.sample);
    EXPECT_EQ(got.fault.line, want.fault.line);
    EXPECT_EQ(got.fault.byte, want.fault.byte);
    EXPECT_EQ(got.fault.after, want.fault.after);
    EXPECT_EQ(got.fault.value, want.fault.value);
    EXPECT_EQ(got.fault.substituted, want.fault.substituted);
    EXPECT_EQ(got.fault.first_substituted, want.fault.first_substituted);
    EXPECT_EQ(got.read_error, want.read_error);
}

/// Two value reports held to each other field by field, the first clamped
/// value (its sign too) included.
inline void expect_same_report(const value_report &got, const value_report &want)
{
    EXPECT_EQ(got.below, want.below);
    EXPECT_EQ(got.above, want.above);
    EXPECT_EQ(got.voids, want.voids);
    EXPECT_EQ(got.first_clamped_line, want.first_clamped_line);
    EXPECT_EQ(got.first_clamped.negative, want.first_clamped.negative);
    EXPECT_TRUE(same_value(got.first_clamped, want.first_clamped));
    EXPECT_EQ(got.first_clamped.more, want.first_clamped.more);
    EXPECT_EQ(got.any_value, want.any_value);
    EXPECT_EQ(got.lowest, want.lowest);
    EXPECT_EQ(got.highest, want.highest);
}
