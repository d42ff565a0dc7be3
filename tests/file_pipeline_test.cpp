// The conversion at offsets, file to file, against the plain reference and
// against the one-thread run through the same files: every text gives the
// same image and the same fault report whatever the chunk size, the
// overlap, the worker count and whether the disk reserves room; a fault at,
// before or after a chunk boundary or inside the overlap hands over
// exactly, with each fast-path kernel the build holds; read and write errors
// are those of one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "convert_at_offsets.h"
#include "kernel_choices.h"
#include "random_grids.h"
#include "same_conversion.h"

namespace {

std::string describe(const offsets_setup &s)
{
    return "chunk " + std::to_string(s.chunk) + ", overlap " + std::to_string(s.overlap) + ", workers " +
           std::to_string(s.workers) + (s.refuse_reserve ? ", no reserved room" : "") + (s.words ? ", words" : "") +
           (s.writer ? ", a writer" : "") + (s.handed_words ? ", words handed on" : "");
}

const offsets_setup setups[] = {
    {1, 1, 2},         {7, 3, 3},          {64, 8, 8},           {100, 16, 1},
    {1000, 4096, 4},   {37, 5, 2, true},   {300, 64, 3, true},   {4096, 4096, 8, true},
    {64 << 10, 4096, 2},
};

TEST(file_pipeline, agrees_with_the_reference_on_random_grids)
{
    random_bits rng(20261224);
    for (int round = 0; round < 270; ++round) {
        const unsigned odd_one_in = round % 3 == 0 ? 100000 : round % 3 == 1 ? 2000 : 60;
        const std::string text = grid_text(rng, 1 + rng() % 40, 1 + rng() % 40, odd_one_in);
        offsets_setup s = setups[unsigned(round) % (sizeof setups / sizeof setups[0])];
        s.words = round % 2 == 1;
        s.writer = round % 4 >= 2;
        s.handed_words = round % 7 == 6;
        if (s.handed_words)
            s.words = false;
        SCOPED_TRACE("round " + std::to_string(round) + ", " + describe(s));
        const conversion_result want = reference_convert(text);
        const conversion_result expected = s.words          ? as_words(want)
                                           : s.handed_words ? as_words(want, word_order::high_first)
                                                            : want;
        for (cpu_features cpu : kernel_choices()) {
            SCOPED_TRACE(kernel_name(cpu));
            expect_same(convert_at_offsets(text, s, nullptr, cpu), expected);
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

// Each odd piece of text put at every chunk boundary, just before and just
// after it, and inside the overlap the chunk before reads past its end.
TEST(file_pipeline, hands_over_at_a_fault_anywhere_near_a_chunk_boundary)
{
    const std::size_t chunk = 64, overlap = 16;
    random_bits rng(11);
    const std::string base = grid_text(rng, 30, 20, 1000000);
    const std::size_t first = base.find('\n');  // the dimensions' reads stop there
    const std::string long_number(overlap + 3, '7');
    const std::vector<cpu_features> kernels = kernel_choices();
    // "-4" after a digit makes a run of two numbers, which the kernel
    // takes: the chunk's count is then not its count of runs.
    for (const std::string &odd : {std::string("x"), std::string("-"), std::string(" + "), std::string("\x1A"),
                                  std::string(1, '\0'), long_number, std::string("-4"), std::string("+4"),
                                  std::string(".5")}) {
        for (std::size_t boundary = first + chunk; boundary < base.size(); boundary += chunk) {
            for (std::size_t at : {boundary - 2, boundary - 1, boundary, boundary + 1, boundary + overlap - 1,
                                   boundary + overlap, boundary + overlap + 1}) {
                std::string text = base;
                text.insert(std::min(at, text.size()), odd);
                const conversion_result want = reference_convert(text);
                for (int way = 0; way < 5; ++way) {
                    offsets_setup s{chunk, overlap, 3, way == 1};
                    s.words = way == 2;
                    s.writer = way == 3;
                    s.handed_words = way == 4;
                    SCOPED_TRACE(::testing::PrintToString(odd) + " at " + std::to_string(at) + ", " + describe(s));
                    // Each way with another kernel, so that every kernel meets every place.
                    const cpu_features cpu = kernels[unsigned(way) % kernels.size()];
                    SCOPED_TRACE(kernel_name(cpu));
                    expect_same(convert_at_offsets(text, s, nullptr, cpu),
                                s.words          ? as_words(want)
                                : s.handed_words ? as_words(want, word_order::high_first)
                                                 : want);
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
        }
    }
}

TEST(file_pipeline, a_number_longer_than_the_overlap_goes_to_the_exact_reader)
{
    // The long number begins in one chunk and ends more than an overlap
    // past its end; the chunks after it are converted by the workers again
    // only if the hand-over got its place right.
    const std::string text = "2 3\n1 " + std::string(500, '9') + " 3\n4 5 6\n";
    for (std::size_t chunk : {std::size_t(5), std::size_t(64), std::size_t(200)})
        expect_same(convert_at_offsets(text, {chunk, 16, 4}), reference_convert(text));
}

TEST(file_pipeline, a_grid_complete_before_a_fault_never_reads_it)
{
    std::string text = "1 3\n1 2 3\n";
    for (int k = 0; k < 2000; ++k)
        text += "9 x ";
    const conversion_result got = convert_at_offsets(text, {16, 8, 4});
    expect_same(got, reference_convert(text));
    EXPECT_EQ(int(got.fault.kind), int(fault_kind::none));
}

// However far the workers have run ahead, no chunk after the one turned
// down writes: every write of the workers ends at or before the first
// sample of the chunk that holds the fault.
TEST(file_pipeline, no_chunk_after_a_fault_writes)
{
    random_bits rng(23);
    const std::string base = grid_text(rng, 80, 80, 1000000);
    const std::size_t chunk = 256;
    for (std::size_t at = base.size() / 4; at < base.size(); at += base.size() / 5) {
        std::string text = base;
        text.insert(at, "x");
        // The fault's chunk begins at or before it, after whitespace.
        std::size_t samples_before = 0;
        for (std::size_t k = text.find('\n') + 1; k < at; ++k)
            samples_before += is_space(static_cast<unsigned char>(text[k - 1])) &&
                              !is_space(static_cast<unsigned char>(text[k]));
        for (unsigned workers : {2u, 8u, 3u}) {
            offsets_setup s{chunk, 16, workers};
            s.slow_even_writes = true;
            s.writer = workers == 3;
            SCOPED_TRACE("x at " + std::to_string(at) + ", " + describe(s));
            offsets_outcome outcome;
            expect_same(convert_at_offsets(text, s, &outcome), reference_convert(text));
            for (std::uint64_t end : outcome.write_ends)
                EXPECT_LE(end, 18 + 3 * samples_before);
        }
    }
}

// A grid that ends inside a chunk, just before, at or just after its
// boundary, with more numbers after it and a fault after those: plain
// pixels stop at the grid's end, and value mode hands a chunk that runs
// past it to the exact reader.
TEST(file_pipeline, a_grid_that_ends_inside_a_chunk_ends_there)
{
    const std::size_t chunk = 32;
    for (std::size_t numbers = 20; numbers < 40; ++numbers) {
        std::string text = "1 " + std::to_string(numbers) + "\n";
        for (std::size_t k = 0; k < 80; ++k)
            text += std::to_string(k % 10) + (k % 7 == 6 ? "\n" : " ");
        text += "x 5 6 7\n";
        for (unsigned workers : {2u, 4u}) {
            for (bool refuse : {false, true}) {
                const offsets_setup s{chunk, 8, workers, refuse};
                SCOPED_TRACE(std::to_string(numbers) + " samples, " + describe(s));
                offsets_outcome outcome;
                const conversion_result got = convert_at_offsets(text, s, &outcome);
                expect_same(got, reference_convert(text));
                for (std::uint64_t end : outcome.write_ends)
                    EXPECT_LE(end, 18 + 3 * numbers);
                value_rules rules;
                value_cells one(rules), many(rules);
                const conversion_result want = convert_cells_through_files(text, {chunk, 8, 0}, one);
                expect_same(convert_cells_through_files(text, s, many), want);
                expect_same_report(many.counted, one.counted);
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// A read that fails partway gives what one thread gives with the same
// failing file: the samples before it, then the error, reported once.
TEST(file_pipeline, a_read_error_is_met_where_one_thread_meets_it)
{
    random_bits rng(5);
    const std::string text = grid_text(rng, 40, 40, 1000000);
    const std::size_t first = text.find('\n') + 1;
    for (std::size_t fails_at : {first + 1, first + 63, first + 64, first + 64 + 7, text.size() / 2, text.size() - 1}) {
        for (bool refuse : {false, true}) {
            SCOPED_TRACE("reads fail from " + std::to_string(fails_at) + (refuse ? ", no reserved room" : ""));
            offsets_setup one{64, 16, 0, refuse, fails_at};
            offsets_setup many{64, 16, 4, refuse, fails_at};
            offsets_outcome alone, threaded;
            const conversion_result want = convert_at_offsets(text, one, &alone);
            expect_same(convert_at_offsets(text, many, &threaded), want);
            // Past the grid's last number the failing bytes are never read.
            if (fails_at <= text.size() / 2) {
                EXPECT_EQ(alone.read_error, EIO);
            }
            EXPECT_EQ(threaded.read_error, alone.read_error);
            EXPECT_EQ(threaded.write_error, 0);
        }
    }
}

// Writes done at once and out of order may fail in any order; the run
// stops at the lowest offset that could not be written, and the file holds
// the image up to there and nothing after it, as one thread leaves it.
TEST(file_pipeline, a_write_error_stops_at_the_lowest_failed_offset)
{
    random_bits rng(9);
    const std::string text = grid_text(rng, 60, 60, 1000000);
    const std::size_t image_size = reference_convert(text).image.size();
    for (std::uint64_t fails_at : {std::uint64_t(10), std::uint64_t(18), std::uint64_t(19), std::uint64_t(18 + 3 * 100),
                                   std::uint64_t(page_size), std::uint64_t(image_size / 2),
                                   std::uint64_t(image_size - 1)}) {
        for (int way = 0; way < 4; ++way) {
            offsets_setup many{64, 16, 8, way == 1};
            many.words = way == 2;
            many.writer = way == 3;
            if (many.words && fails_at >= image_size / pixel_size * sample_bytes)
                continue;
            SCOPED_TRACE("the write of byte " + std::to_string(fails_at) + " fails, " + describe(many));
            many.write_fails_at = fails_at;
            many.slow_even_writes = true;
            offsets_setup one = many;
            one.workers = 0;
            offsets_outcome alone, threaded;
            const conversion_result want = convert_at_offsets(text, one, &alone);
            const conversion_result got = convert_at_offsets(text, many, &threaded);
            EXPECT_EQ(alone.write_error, ENOSPC);
            EXPECT_EQ(threaded.write_error, ENOSPC);
            EXPECT_EQ(got.image.size(), fails_at);
            EXPECT_EQ(got.image, want.image);
            if (fails_at >= 18 || many.words) {
                EXPECT_EQ(threaded.written, fails_at);
            }
        }
    }
}

TEST(file_pipeline, writes_in_order_where_the_disk_reserves_no_room)
{
    // Chunks of a few pages of pixels, each written whole or nearly.
    random_bits rng(13);
    const std::string text = grid_text(rng, 300, 300, 1000000);
    offsets_setup s{4096, 64, 8, true};
    s.slow_even_writes = true;
    offsets_outcome outcome;
    expect_same(convert_at_offsets(text, s, &outcome), reference_convert(text));
    ASSERT_GT(outcome.write_offsets.size(), 20u);
    EXPECT_TRUE(std::is_sorted(outcome.write_offsets.begin(), outcome.write_offsets.end()));
    // Whole pages, but for the first write, which begins after the header.
    for (std::size_t k = 1; k < outcome.write_offsets.size(); ++k)
        EXPECT_EQ(outcome.write_offsets[k] % page_size, 0u) << "write " << k;
}

// Value mode has no plain reference; at offsets it must give what it gives
// on one thread through the same files, its report included, and so must
// the workers that only read.
TEST(file_pipeline, value_mode_gives_what_it_gives_on_one_thread)
{
    random_bits rng(17);
    value_rules rules;
    ASSERT_TRUE(parse_decimal_text("2", rules.scale));
    ASSERT_TRUE(parse_decimal_text("-100.5", rules.offset));
    rules.has_void_marker = true;
    ASSERT_TRUE(parse_decimal_text("-9999", rules.void_marker));
    rules.void_sample = 3;
    for (int round = 0; round < 40; ++round) {
        const unsigned rows = 1 + rng() % 50, columns = 1 + rng() % 50;
        std::string text = std::to_string(rows) + " " + std::to_string(columns) + "\n";
        for (unsigned k = 0; k < rows * columns + rng() % 3; ++k) {
            const unsigned kind = rng() % 50;
            text += kind == 0 ? "-9999" : kind == 1 ? "40000" : kind == 2 && round % 4 == 0 ? "x" : "";
            if (kind > 2)
                text += (rng() % 2 ? "-" : "") + std::to_string(rng() % 5000) + "." + std::to_string(rng() % 100);
            text += rng() % 9 == 0 ? "\n" : " ";
        }
        offsets_setup s = setups[unsigned(round) % (sizeof setups / sizeof setups[0])];
        s.writer = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + ", " + describe(s));
        value_cells one(rules), many(rules);
        const conversion_result want = convert_cells_through_files(text, {s.chunk, s.overlap, 0}, one);
        expect_same(convert_cells_through_files(text, s, many), want);
        expect_same_report(many.counted, one.counted);
        // Only reading, as --fit's first pass: no image is placed, and the
        // fault and the report are the same.
        offsets_setup first_pass = s;
        first_pass.no_image = true;
        value_cells reading(rules);
        conversion_result read = convert_cells_through_files(text, first_pass, reading);
        read.image = want.image;
        expect_same(read, want);
        expect_same_report(reading.counted, one.counted);
        if (::testing::Test::HasFailure())
            return;
    }
}

}  // namespace
