// A matrix's rows (text/matrix_rows.h) through the one driver with tiny
// buffers, the ring's workers and the workers at offsets with tiny chunks:
// each matrix gives the image of the same cells after their dimensions,
// its rows known first or counted as they come; a matrix with a fault gives
// on every path what the one driver gives, and that is the fault named.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "convert/matrix_row_count.h"
#include "convert_at_offsets.h"
#include "random_grids.h"
#include "same_conversion.h"
#include "text/matrix_cells.h"
#include "text/value_samples.h"

namespace {

matrix_layout layout_of_text(const std::string &text)
{
    matrix_scan scan;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    scan_matrix_start(scan, p, p + text.size());
    return layout_of(scan);
}

// How the rows of a generated matrix are written.
struct style {
    const char *name;
    const char *between;  // between two cells of a row
    const char *row_end;  // after a row's last cell: a trailing separator, the line end
};

const style styles[] = {
    {"spaces", " ", "\n"},
    {"tabs, CR LF", "\t", "\r\n"},
    {"commas", ",", "\n"},
    {"commas, spaces", ", ", " \n"},
    {"commas, trailing", ",", ",\n"},
    {"semicolons, CR LF", ";", ";\r\n"},
    {"spaced semicolons", " ; ", "\r\n\r\n"},
};

// A random matrix in `s`, and the same cells after their dimensions.
struct generated {
    std::string matrix, grid;
};

generated random_matrix(random_bits &rng, const style &s, unsigned rows, unsigned columns, bool decimal)
{
    generated g;
    g.grid = std::to_string(rows) + " " + std::to_string(columns) + "\n";
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            std::string cell;
            const unsigned kind = rng() % 20;
            if (decimal)
                cell = kind == 0 ? "nan" : std::to_string(rng() % 4000) + "." + std::to_string(rng() % 100) +
                                               (kind == 1 ? "e-1" : "");
            else
                cell = (kind == 0 ? "-" : kind == 1 ? "+00" : "") +
                       std::to_string(rng() % (kind == 2 ? 1000000000u : 65536u));
            g.matrix += cell + (c + 1 < columns ? s.between : s.row_end);
            g.grid += cell + " ";
        }
    }
    return g;
}

const std::size_t input_capacities[] = {1, 7, 64, default_input_capacity};
const ring_setup ring_setups[] = {{100, 1}, {100, 3}, {5000, 2}, {100, 4, true, 37}};
const offsets_setup offsets_setups[] = {{1, 1, 2}, {7, 3, 3}, {64, 8, 8}, {37, 5, 2, true}, {300, 64, 3}};

// The ways a matrix is converted, with their buffers and chunks.
struct run_way {
    std::string name;
    int kind;  // 0: the one driver, 1: the ring, 2: at offsets
    unsigned setup;
};

std::vector<run_way> ways()
{
    std::vector<run_way> all;
    for (unsigned k = 0; k < 4; ++k)
        all.push_back({"one driver, input " + std::to_string(input_capacities[k]), 0, k});
    for (unsigned k = 0; k < 4; ++k)
        all.push_back({"ring " + std::to_string(ring_setups[k].chunk_capacity) + " x " +
                           std::to_string(ring_setups[k].workers) + (ring_setups[k].through_pipe ? ", pipe" : ""),
                       1, k});
    for (unsigned k = 0; k < 5; ++k)
        all.push_back({"offsets " + std::to_string(offsets_setups[k].chunk) + " x " +
                           std::to_string(offsets_setups[k].workers),
                       2, k});
    return all;
}

// The conversion of `text` as a matrix with cells read by `inner`, the
// rows given (`rows` of them) or counted as they come (`rows` 0); its
// header as the counted rows make it, and the faulty row's count.
struct matrix_result {
    conversion_result converted;
    std::uint64_t row_cells = 0;
};

template <class Inner>
matrix_result convert_matrix(const std::string &text, const Inner &inner, const run_way &w, std::uint16_t rows)
{
    const matrix_layout m = layout_of_text(text);
    const bool open = rows == 0;
    matrix_cells<Inner> cells(inner, m, open);
    const given_grid grid{true, open ? std::uint16_t(most_matrix_rows) : rows, std::uint16_t(m.columns)};
    matrix_result r;
    if (w.kind == 0) {
        r.converted = convert_cells_in_memory(text, cells, input_capacities[w.setup], input_capacities[w.setup], 64,
                                              grid);
    } else if (w.kind == 1) {
        ring_setup s = ring_setups[w.setup];
        s.cut_after = m.separator;
        r.converted = convert_cells_through_ring(text, s, cells, grid);
    } else {
        offsets_setup s = offsets_setups[w.setup];
        s.cut_after = m.separator;
        r.converted = convert_cells_through_files(text, s, cells, nullptr, grid);
    }
    r.row_cells = cells.counted.place.row_cells;
    conversion_result &c = r.converted;
    if (open) {
        c.rows = std::uint16_t(cells.counted.rows_found());
        c.image = std::string(header_size, '\0') + c.image.substr(std::min<std::size_t>(header_size, c.image.size()));
    }
    c.image.replace(0, header_size, header_of(c.rows, c.columns));
    return r;
}

}  // namespace

TEST(matrix, gives_the_image_of_its_cells_after_their_dimensions)
{
    random_bits rng(2027);
    for (const style &s : styles) {
        const generated g = random_matrix(rng, s, 1 + rng() % 30, 1 + rng() % 12, false);
        const conversion_result want = reference_convert(g.grid);
        for (const run_way &w : ways()) {
            for (std::uint16_t rows : {std::uint16_t(0), want.rows}) {
                SCOPED_TRACE(std::string(s.name) + ", " + w.name + (rows == 0 ? ", rows as they come" : ""));
                expect_same(convert_matrix(g.matrix, plain_cells(), w, rows).converted, want);
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

TEST(matrix, decimal_cells_give_what_value_mode_gives_after_dimensions)
{
    random_bits rng(7);
    for (const style &s : styles) {
        const generated g = random_matrix(rng, s, 1 + rng() % 30, 1 + rng() % 12, true);
        value_rules rules;
        ASSERT_TRUE(parse_decimal_text("-100", rules.offset));
        ASSERT_TRUE(parse_decimal_text("nan", rules.void_marker));
        rules.has_void_marker = true;
        value_cells grid_cells(rules);
        const conversion_result want = convert_cells_in_memory(g.grid, grid_cells);
        rules.separator = layout_of_text(g.matrix).separator;
        for (const run_way &w : ways()) {
            SCOPED_TRACE(std::string(s.name) + ", " + w.name);
            expect_same(convert_matrix(g.matrix, value_cells(rules), w, 0).converted, want);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// Each fault at a row a chunk boundary may fall in anywhere: the one
// driver's report, which every other way must give too.
struct faulty {
    const char *name;
    std::string text;
    fault_kind kind;
    std::uint64_t line, sample, row_cells, rows;
    unsigned char byte;
};

TEST(matrix, a_fault_is_met_where_it_stands_on_every_way)
{
    std::string rows;
    for (int r = 0; r < 40; ++r)
        rows += "11,22,33\n";
    const faulty cases[] = {
        {"a short row", rows + "4,5\n" + rows, fault_kind::ragged, 41, 123, 2, 81, 0},
        {"a long row", rows + "4,5,6,7\n" + rows, fault_kind::ragged, 41, 124, 0, 81, 0},
        {"a row far too long", rows + "4,5,6,7,8,9,10,11,12,13\n" + rows, fault_kind::ragged, 41, 124, 0, 81, 0},
        {"an empty cell", rows + "4,,6\n" + rows, fault_kind::empty_cell, 41, 122, 0, 81, ','},
        {"a separator first", rows + ",5,6\n" + rows, fault_kind::empty_cell, 41, 121, 0, 81, ','},
        {"no separator", rows + "4 5,6\n" + rows, fault_kind::missing_separator, 41, 122, 0, 81, ','},
        {"a cell right after another", rows + "4,5-1,6\n" + rows, fault_kind::stray, 41, 123, 0, 81, '-'},
        {"a stray byte", rows + "4,x,6\n" + rows, fault_kind::stray, 41, 122, 0, 81, 'x'},
        {"a short last row", rows + "4,5", fault_kind::ragged, 41, 123, 2, 41, 0},
    };
    for (const faulty &f : cases) {
        SCOPED_TRACE(f.name);
        const run_way one{"one driver", 0, 3};
        const matrix_result want = convert_matrix(f.text, plain_cells(), one, 0);
        EXPECT_EQ(int(want.converted.fault.kind), int(f.kind));
        EXPECT_EQ(want.converted.fault.line, f.line);
        EXPECT_EQ(want.converted.fault.sample, f.sample);
        EXPECT_EQ(want.converted.fault.byte, f.byte);
        EXPECT_EQ(want.row_cells, f.row_cells);
        EXPECT_EQ(want.converted.rows, f.rows);
        // Every later sample repeats the last one read.
        EXPECT_EQ(want.converted.fault.substituted, f.rows * 3 - f.sample + 1);
        for (const run_way &w : ways()) {
            for (std::uint16_t given : {std::uint16_t(0), std::uint16_t(f.rows)}) {
                SCOPED_TRACE(w.name + (given == 0 ? ", rows as they come" : ""));
                const matrix_result got = convert_matrix(f.text, plain_cells(), w, given);
                expect_same(got.converted, want.converted);
                EXPECT_EQ(got.row_cells, want.row_cells);
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

TEST(matrix, blank_lines_are_no_rows_and_the_last_line_needs_no_line_feed)
{
    const std::string want = reference_convert("2 3\n1 2 3 4 5 258").image;
    for (const char *text : {"\n1 2 3\n\n4 5 258\n\n\n", " \r\n1 2 3 \r\n \t\r\n4 5 258", "1 2 3\n4 5 258 \n\n"}) {
        for (const run_way &w : ways()) {
            SCOPED_TRACE(std::string(text) + ", " + w.name);
            const matrix_result got = convert_matrix(text, plain_cells(), w, 0);
            EXPECT_EQ(got.converted.image, want);
            EXPECT_EQ(int(got.converted.fault.kind), int(fault_kind::none));
        }
    }
}

// Counted first, the file is cut in stretches of 16 MiB counted on their
// own threads: a row cut by a stretch's start is counted once, a blank
// line cut by one not at all, and a 0x1A byte ends the text there and
// then, however many stretches follow.
TEST(matrix, rows_counted_in_a_file_on_any_threads_are_its_rows)
{
    constexpr std::size_t stretch = std::size_t(16) << 20;
    std::string text;
    std::uint64_t rows = 0;
    const auto fill_to = [&](std::size_t size) {
        for (std::size_t row = 0; text.size() + 40 < size; ++row) {
            text += row % 7 == 3 ? " \t \r\n" : "12 345 6789 0 1 22 333 4444 55555\r\n";
            rows += row % 7 == 3 ? 0 : 1;
        }
        text.append(size - text.size(), ' ');
    };
    fill_to(stretch - 3);
    text += "7 8  \r\n";  // cut between 8 and its line's end
    ++rows;
    const std::size_t second_stretch_row = text.size();
    const std::uint64_t rows_before = rows;
    fill_to(2 * stretch - 1);
    text += " \n \n 1\n";  // a blank line cut before its line feed, then a row
    ++rows;
    fill_to(2 * stretch + 100);
    text += "1 2";  // no line feed at the end
    ++rows;
    struct scratch {
        std::string path = ::testing::TempDir() + "matrix_rows_test." + std::to_string(getpid());
        ~scratch() { std::remove(path.c_str()); }
    } file;
    for (const bool ended_by_1a : {false, true}) {
        std::FILE *f = std::fopen(file.path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::size_t before = ended_by_1a ? second_stretch_row : text.size();
        std::fwrite(text.data(), 1, before, f);
        std::fputc(0x1A, f);
        std::fwrite(text.data() + before, 1, text.size() - before, f);
        ASSERT_EQ(std::fclose(f), 0);
        const int fd = open(file.path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        for (const unsigned threads : {0u, 1u, 2u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads" + (ended_by_1a ? ", 0x1A" : ""));
            std::uint64_t counted = 0;
            ASSERT_EQ(count_matrix_rows(fd, 0, threads, counted), 0);
            EXPECT_EQ(counted, ended_by_1a ? rows_before : rows);
        }
        close(fd);
    }
}
