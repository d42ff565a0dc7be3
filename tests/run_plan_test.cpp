// The plan of a run, for each combination of facts that changes it, and
// what remains of a plan when memory or a thread cannot be had.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "common/pixel_record.h"
#include "convert/run_plan.h"

namespace {

constexpr std::int64_t large = std::int64_t(100) << 20;  // past the smallest input worth threads
constexpr std::int64_t small = std::int64_t(1) << 20;
constexpr format_needs tga{pixel_size, false, true, true}, png{0, true, false, false},
    raw{sample_bytes, false, true, false}, none{0, false, false, false};

struct plan_case {
    const char *name;
    run_facts facts;
    run_plan plan;
};

void PrintTo(const plan_case &c, std::ostream *os) { *os << c.name; }

run_facts facts(std::int64_t size, output_reach output, format_needs format, unsigned threads, unsigned cores,
                bool ranged = true)
{
    run_facts f;
    f.input_size = size;
    f.output = output;
    f.format = format;
    f.threads_asked = threads;
    f.cores = cores;
    f.ranged_files = ranged;
    return f;
}

run_plan plan(conversion_way way, unsigned workers, unsigned compressing, bool write_behind)
{
    return run_plan{way, workers, compressing, write_behind};
}

// Placed at offsets, `bytes` a sample, with a thread of its own writing
// the image or not.
run_plan placed(unsigned workers, unsigned bytes, bool writer)
{
    run_plan p = plan(conversion_way::placed, workers, 0, writer);
    p.placed_bytes = bytes;
    return p;
}

using w = conversion_way;
using o = output_reach;

class plan_table : public testing::TestWithParam<plan_case> {};

TEST_P(plan_table, chooses_as_recorded)
{
    const plan_case &c = GetParam();
    const run_plan got = plan_run(c.facts);
    EXPECT_EQ(int(got.way), int(c.plan.way));
    EXPECT_EQ(got.workers, c.plan.workers);
    EXPECT_EQ(got.compressing, c.plan.compressing);
    EXPECT_EQ(got.write_behind, c.plan.write_behind);
    EXPECT_EQ(got.exact_end, c.plan.exact_end);
    EXPECT_EQ(got.inflating, c.plan.inflating);
    EXPECT_EQ(got.placed_bytes, c.plan.placed_bytes);
}

run_facts from_standard_input(run_facts f)
{
    f.input_position_matters = true;
    return f;
}

run_plan ending_exactly(run_plan p)
{
    p.exact_end = true;
    return p;
}

run_facts gzip_compressed(run_facts f)
{
    f.input_compressed = true;
    return f;
}

run_plan inflating(run_plan p)
{
    p.inflating = true;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    run_plan, plan_table,
    testing::Values(
        // A TGA from a text file into a file of the run's own: placed at
        // offsets, one worker a core up to 8, more only when asked, never
        // more than the cores; a writer where it has a core of its own.
        plan_case{"tga_file_to_file", facts(large, o::own_file, tga, 0, 15), placed(8, pixel_size, true)},
        plan_case{"tga_two_cores", facts(large, o::own_file, tga, 0, 2), placed(2, pixel_size, false)},
        plan_case{"tga_threads_past_the_cores", facts(large, o::own_file, tga, 64, 15), placed(15, pixel_size, false)},
        plan_case{"tga_small_input", facts(small, o::own_file, tga, 0, 15), plan(w::ring, 0, 0, true)},
        plan_case{"tga_small_input_threads_asked", facts(small, o::own_file, tga, 4, 15), placed(4, pixel_size, true)},
        plan_case{"tga_one_thread", facts(large, o::own_file, tga, 1, 15), plan(w::ring, 0, 0, true)},
        plan_case{"tga_one_core", facts(large, o::own_file, tga, 0, 1), plan(w::ring, 0, 0, true)},
        // Anything but a text file in and a file of its own out: the ring.
        plan_case{"tga_to_a_stream", facts(large, o::stream, tga, 0, 15), plan(w::ring, 8, 0, true)},
        plan_case{"tga_from_a_pipe", facts(-1, o::own_file, tga, 0, 15), plan(w::ring, 8, 0, true)},
        plan_case{"tga_from_a_pipe_threads_past_the_cores", facts(-1, o::stream, tga, 64, 15),
                  plan(w::ring, 64, 0, true)},
        plan_case{"tga_without_ranged_files", facts(large, o::own_file, tga, 0, 15, false), plan(w::ring, 8, 0, true)},
        // A PNG: half the threads convert, all of them compress, and from a
        // text file the records are handed on in order, wherever they go.
        plan_case{"png_file_to_file", facts(large, o::own_file, png, 0, 15), plan(w::handed_on, 4, 8, true)},
        plan_case{"png_to_a_stream", facts(large, o::stream, png, 0, 15), plan(w::handed_on, 4, 8, true)},
        plan_case{"png_two_cores", facts(large, o::own_file, png, 0, 2), plan(w::handed_on, 1, 2, true)},
        plan_case{"png_threads_past_the_cores", facts(large, o::own_file, png, 64, 15),
                  plan(w::handed_on, 15, 15, true)},
        plan_case{"png_from_a_pipe", facts(-1, o::own_file, png, 0, 15), plan(w::ring, 4, 8, true)},
        plan_case{"png_one_thread", facts(large, o::own_file, png, 1, 15), plan(w::ring, 0, 0, true)},
        plan_case{"png_small_input", facts(small, o::own_file, png, 0, 15), plan(w::ring, 0, 0, true)},
        // Raw words are placed as the records are, two bytes a sample;
        // into a stream they are made from the records in passing.
        plan_case{"raw_file_to_file", facts(large, o::own_file, raw, 0, 15), placed(8, sample_bytes, true)},
        plan_case{"raw_to_a_stream", facts(large, o::stream, raw, 0, 15), plan(w::ring, 8, 0, true)},
        // Tiles take the records in order, whatever the format, and their
        // writers write their own files.
        plan_case{"tga_tiles", facts(large, o::tiles, tga, 0, 15), plan(w::handed_on, 8, 0, false)},
        plan_case{"png_tiles", facts(large, o::tiles, png, 0, 15), plan(w::handed_on, 4, 8, false)},
        plan_case{"raw_tiles_from_a_pipe", facts(-1, o::tiles, raw, 0, 15), plan(w::ring, 8, 0, false)},
        plan_case{"tiles_small_input", facts(small, o::tiles, tga, 0, 15), plan(w::ring, 0, 0, false)},
        // --fit's first pass writes nothing and is held by the CPU alone:
        // a worker a core, which from a text file only read at offsets,
        // and no writing thread.
        plan_case{"first_pass", facts(large, o::nothing, none, 0, 15), placed(15, 0, false)},
        plan_case{"first_pass_from_a_pipe", facts(-1, o::nothing, none, 0, 15), plan(w::ring, 15, 0, false)},
        plan_case{"first_pass_two_cores", facts(large, o::nothing, none, 0, 2), placed(2, 0, false)},
        plan_case{"first_pass_small", facts(small, o::nothing, none, 0, 15), plan(w::ring, 0, 0, false)},
        // Standard input that others may read on from: the same way, ending
        // on the exact driver.
        plan_case{"standard_input_file", from_standard_input(facts(large, o::own_file, tga, 0, 15)),
                  ending_exactly(placed(8, pixel_size, true))},
        // A compressed input is a stream, inflated on the reading thread,
        // which one converting thread keeps up with: workers only when
        // asked for, never at offsets, never left at a place in the file.
        plan_case{"gzip_file_to_file", gzip_compressed(facts(large, o::own_file, tga, 0, 15)),
                  inflating(plan(w::ring, 0, 0, true))},
        plan_case{"gzip_threads_asked", gzip_compressed(facts(small, o::own_file, tga, 4, 15)),
                  inflating(plan(w::ring, 4, 0, true))},
        plan_case{"gzip_to_png", gzip_compressed(facts(large, o::own_file, png, 0, 15)),
                  inflating(plan(w::ring, 0, 8, true))},
        plan_case{"gzip_standard_input", from_standard_input(gzip_compressed(facts(large, o::own_file, tga, 0, 15))),
                  inflating(plan(w::ring, 0, 0, true))},
        plan_case{"gzip_first_pass", gzip_compressed(facts(large, o::nothing, none, 0, 15)),
                  inflating(plan(w::ring, 0, 0, false))}),
    [](const testing::TestParamInfo<plan_case> &info) { return std::string(info.param.name); });

// A matrix's rows: counted as they come where nothing needs them first (a
// raw image, or a TGA whose header a file lets be written last), counted
// first in a file where the image needs them, on the conversion's threads,
// refused from a pipe then; from a pipe, read on this thread, whose buffer
// holds the first row.
TEST(run_plan, a_matrix_counts_its_rows_where_the_image_needs_them)
{
    constexpr format_needs matrix_tga{pixel_size, false, true, true, false, true},
        matrix_png{0, true, false, false, true, false};
    struct row {
        const char *name;
        run_facts facts;
        grid_height height;
        conversion_way way;
        unsigned counting;
    };
    const auto matrix = [](run_facts f, bool fit = false) {
        f.matrix = true;
        f.matrix_rows_counted = fit;
        return f;
    };
    const std::vector<row> table = {
        {"tga into a file", matrix(facts(large, o::own_file, matrix_tga, 0, 15)), grid_height::as_they_come, w::placed,
         0},
        {"tga from a pipe into a file", matrix(facts(-1, o::own_file, matrix_tga, 0, 15)), grid_height::as_they_come,
         w::one_thread, 0},
        {"tga into a pipe", matrix(facts(large, o::stream, matrix_tga, 0, 15)), grid_height::counted_first, w::ring,
         8},
        {"tga from a pipe into a pipe", matrix(facts(-1, o::stream, matrix_tga, 0, 15)), grid_height::refused,
         w::one_thread, 0},
        {"png into a file", matrix(facts(large, o::own_file, matrix_png, 0, 15)), grid_height::counted_first,
         w::handed_on, 8},
        {"png into a file, on 3 cores", matrix(facts(large, o::own_file, matrix_png, 0, 3)),
         grid_height::counted_first, w::handed_on, 3},
        {"png into a file, on one thread", matrix(facts(large, o::own_file, matrix_png, 1, 15)),
         grid_height::counted_first, w::ring, 0},
        {"png from a pipe", matrix(facts(-1, o::own_file, matrix_png, 0, 15)), grid_height::refused, w::one_thread,
         0},
        {"raw from a pipe into a pipe", matrix(facts(-1, o::stream, raw, 0, 15)), grid_height::as_they_come,
         w::one_thread, 0},
        {"png with --fit", matrix(facts(large, o::own_file, matrix_png, 0, 15), true), grid_height::given,
         w::handed_on, 0},
        {"a text with dimensions", facts(-1, o::stream, matrix_png, 0, 15), grid_height::given, w::ring, 0},
    };
    for (const row &r : table) {
        SCOPED_TRACE(r.name);
        const run_plan got = plan_run(r.facts);
        EXPECT_EQ(int(got.height), int(r.height));
        EXPECT_EQ(int(got.way), int(r.way));
        EXPECT_EQ(got.counting, r.counting);
    }
}

TEST(run_plan, demoted_plans_keep_what_they_can)
{
    const run_plan placed_raw = placed(8, sample_bytes, true);
    const run_plan handed = plan(w::handed_on, 4, 8, true);
    const run_plan ring = plan(w::ring, 4, 8, true);
    struct row {
        const char *name;
        run_plan from;
        refusal what;
        run_plan to;
    };
    const std::vector<row> rows = {
        {"placed without the pipeline's memory takes the ring", placed_raw, refusal::pipeline_memory,
         plan(w::ring, 8, 0, true)},
        {"handed on without it too", handed, refusal::pipeline_memory, plan(w::ring, 4, 8, true)},
        {"tiles without it, still with no writing thread", plan(w::handed_on, 8, 0, false),
         refusal::pipeline_memory, plan(w::ring, 8, 0, false)},
        {"the ring without its workers' memory converts on this thread", ring, refusal::worker_memory,
         plan(w::ring, 0, 0, true)},
        {"without the ring's memory, one thread", ring, refusal::ring_memory, plan(w::one_thread, 0, 0, true)},
        {"without the reading thread, one thread that keeps its compressors", ring, refusal::ring_thread,
         plan(w::one_thread, 0, 8, true)},
        {"placed without the writer's buffers, each worker writes its own", placed_raw, refusal::writer_memory,
         placed(8, sample_bytes, false)},
        {"without the writer's memory, no writing thread", handed, refusal::writer_memory,
         plan(w::handed_on, 4, 8, false)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const run_plan got = demoted(r.from, r.what);
        EXPECT_EQ(int(got.way), int(r.to.way));
        EXPECT_EQ(got.workers, r.to.workers);
        EXPECT_EQ(got.compressing, r.to.compressing);
        EXPECT_EQ(got.write_behind, r.to.write_behind);
        EXPECT_EQ(got.placed_bytes, r.to.placed_bytes);
    }
}

TEST(run_plan, rows_that_come_bottom_up)
{
    struct row {
        const char *name;
        run_facts facts;
        bool ordered;
        row_order rows;
        run_plan to;  // the plan after, from plan_run's
    };
    const std::vector<row> rows = {
        {"a TGA says so in its header, from and to anything", facts(-1, o::stream, tga, 0, 15), true,
         row_order::declared, plan(w::ring, 8, 0, true)},
        {"raw words into a file of the run's own are placed", facts(-1, o::own_file, raw, 0, 15), true,
         row_order::placed, plan(w::ring, 8, 0, true)},
        {"from a text file too, its workers handing them on in order, each row to its place",
         facts(large, o::own_file, raw, 0, 15), true, row_order::placed, plan(w::handed_on, 8, 0, false)},
        {"raw words to a stream are read backwards from a file, on one thread", facts(large, o::stream, raw, 0, 15),
         true, row_order::read_backwards, plan(w::one_thread, 0, 0, true)},
        {"a PNG is read backwards from a file, keeping its compressors", facts(large, o::own_file, png, 0, 15),
         true, row_order::read_backwards, plan(w::one_thread, 0, 8, true)},
        {"a PNG from a pipe cannot be", facts(-1, o::own_file, png, 0, 15), false, row_order::as_read,
         plan(w::ring, 4, 8, true)},
        {"nor raw words to a stream", facts(-1, o::stream, raw, 0, 15), false, row_order::as_read,
         plan(w::ring, 8, 0, true)},
        {"without offsets to write at, raw words are read backwards", facts(large, o::own_file, raw, 0, 15, false),
         true, row_order::read_backwards, plan(w::one_thread, 0, 0, true)},
        {"nor a PNG from a gzip file, whose text has no offsets",
         gzip_compressed(facts(large, o::own_file, png, 0, 15)), false, row_order::as_read, plan(w::ring, 0, 8, true)},
        {"raw words from a gzip file into one are placed", gzip_compressed(facts(large, o::own_file, raw, 0, 15)),
         true, row_order::placed, plan(w::ring, 0, 0, true)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        run_plan got = plan_run(r.facts);
        EXPECT_EQ(plan_bottom_up(r.facts, got), r.ordered);
        EXPECT_EQ(int(got.rows), int(r.rows));
        EXPECT_EQ(int(got.way), int(r.to.way));
        EXPECT_EQ(got.workers, r.to.workers);
        EXPECT_EQ(got.compressing, r.to.compressing);
        EXPECT_EQ(got.write_behind, r.to.write_behind);
        EXPECT_EQ(got.placed_bytes, r.to.placed_bytes);
    }
}

}  // namespace
