// The multi-threaded conversion against the plain reference: every text
// gives the same image and the same fault report whatever the chunk size,
// the worker count, and whether the text comes from a file or a pipe. Small
// chunks make every kind of text meet a chunk edge and every fault meet the
// hand-over to the exact reader, with each fast-path kernel the build holds.
#include <gtest/gtest.h>

#include <string>

#include "convert_through_ring.h"
#include "kernel_choices.h"
#include "random_grids.h"
#include "same_conversion.h"

namespace {

struct setup_case {
    std::size_t chunk;
    unsigned workers;
    bool pipe;
};

const setup_case setups[] = {
    {1, 2, false}, {7, 3, false}, {100, 1, false}, {100, 8, false}, {1000, 2, false},
    {5000, 3, false}, {64 << 10, 8, false}, {37, 2, true}, {300, 3, true}, {4096, 8, true},
    {100, 0, false},
};

TEST(pipeline, agrees_with_the_reference_on_random_grids)
{
    random_bits rng(20261223);
    for (int round = 0; round < 300; ++round) {
        const unsigned odd_one_in = round % 3 == 0 ? 100000 : round % 3 == 1 ? 2000 : 60;
        const std::string text = grid_text(rng, 1 + rng() % 40, 1 + rng() % 40, odd_one_in);
        const conversion_result want = reference_convert(text);
        const setup_case &s = setups[unsigned(round) % (sizeof setups / sizeof setups[0])];
        SCOPED_TRACE("round " + std::to_string(round) + ", chunk " + std::to_string(s.chunk) + ", workers " +
                     std::to_string(s.workers) + (s.pipe ? ", pipe" : ", file"));
        const std::size_t piece = 1 + rng() % 700;
        for (cpu_features cpu : kernel_choices()) {
            SCOPED_TRACE(kernel_name(cpu));
            expect_same(convert_through_ring(text, {s.chunk, s.workers, s.pipe, piece}, cpu), want);
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(pipeline, hands_over_at_any_fault_in_a_long_text)
{
    // Enough chunks that the workers run ahead of the fault.
    random_bits rng(7);
    std::string base = grid_text(rng, 200, 200, 1000000);
    for (const char *odd : {"x", "\x1A", " - ", "-", "\0", ".5", ". "}) {
        for (std::size_t at : {base.size() / 3, base.size() / 2 + 1, base.size() - 40}) {
            std::string text = base;
            text.insert(at, std::string(odd, odd[0] == '\0' ? 1 : std::char_traits<char>::length(odd)));
            SCOPED_TRACE(::testing::PrintToString(std::string(odd)) + " at " + std::to_string(at));
            const conversion_result want = reference_convert(text);
            for (cpu_features cpu : kernel_choices()) {
                SCOPED_TRACE(kernel_name(cpu));
                for (unsigned workers : {1u, 2u, 8u})
                    expect_same(convert_through_ring(text, {1000, workers}, cpu), want);
            }
        }
    }
}

TEST(pipeline, a_number_longer_than_the_carry_goes_to_the_exact_reader)
{
    const std::string text = "2 2\n1 " + std::string(3 * most_carried, '7') + " 3\n4\n";
    for (std::size_t chunk : {std::size_t(100), std::size_t(5000), default_chunk_capacity})
        expect_same(convert_through_ring(text, {chunk, 2}), reference_convert(text));
}

// Value mode has no plain reference; on threads it must give what it gives
// on one thread, its report included.
TEST(pipeline, value_mode_on_threads_gives_what_it_gives_on_one)
{
    random_bits rng(31);
    // Both kinds of arithmetic: the general one, and the quick one (scale 1,
    // a whole offset) with its own reading of whole cells.
    // A marker written with an exponent must be a void on every path.
    value_rules general, quick, exponent_marker;
    ASSERT_TRUE(parse_decimal_text("2", general.scale));
    ASSERT_TRUE(parse_decimal_text("-100.5", general.offset));
    ASSERT_TRUE(parse_decimal_text("-100", quick.offset));
    ASSERT_TRUE(parse_decimal_text("-100", exponent_marker.offset));
    for (value_rules *r : {&general, &quick, &exponent_marker}) {
        r->has_void_marker = true;
        ASSERT_TRUE(parse_decimal_text(r == &exponent_marker ? "1e7" : "-9999", r->void_marker));
        r->void_sample = 3;
    }
    const value_rules *each[] = {&general, &quick, &exponent_marker};
    for (int round = 0; round < 90; ++round) {
        const value_rules &rules = *each[round % 3];
        const unsigned rows = 1 + rng() % 60, columns = 1 + rng() % 60;
        std::string text = std::to_string(rows) + " " + std::to_string(columns) + "\n";
        for (unsigned k = 0; k < rows * columns + rng() % 3; ++k) {
            const unsigned kind = rng() % 50;
            text += kind == 0 ? (rng() % 2 ? "-9999.0" : "10000000") : kind == 1 ? "40000"
                    : kind == 2 && round % 4 == 0 ? "x" : "";
            if (kind > 2 && rng() % 2)
                text += (rng() % 2 ? "-" : "") + std::to_string(rng() % 5000) + "." + std::to_string(rng() % 100);
            else if (kind > 2)
                text += (rng() % 2 ? "-" : "") + std::to_string(rng() % 70000);
            text += rng() % 9 == 0 ? "\n" : " ";
        }
        SCOPED_TRACE("round " + std::to_string(round));
        value_cells one(rules), many(rules);
        const conversion_result want = convert_cells_through_ring(text, {300, 0}, one);
        const conversion_result got = convert_cells_through_ring(text, {300, 1 + rng() % 8}, many);
        expect_same(got, want);
        expect_same_report(many.counted, one.counted);
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(pipeline, stops_at_the_last_sample_without_waiting_for_more)
{
    // The pipe's far end gives a complete grid, then many more numbers that
    // must not be needed: the run ends with the grid.
    std::string text = "1 3\n1 2 3\n";
    for (int k = 0; k < 100000; ++k)
        text += "9 ";
    const conversion_result got = convert_through_ring(text, {1000, 2, true, 50});
    EXPECT_EQ(got.image.size(), 18u + 9);
    EXPECT_EQ(int(got.fault.kind), int(fault_kind::none));
}

}  // namespace
