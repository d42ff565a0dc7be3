// Any bytes, converted by the real converter, with each fast-path kernel the
// build holds, through buffers whose sizes the first three bytes choose, and
// again on worker threads through chunks whose size and count they choose
// too, from the ring and from files read and written at offsets, must give
// exactly what the plain reference gives: the same image and the same fault
// report. The start of the text must be judged alike through those buffers
// and through one that holds it all.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert_at_offsets.h"
#include "convert_through_ring.h"
#include "kernel_choices.h"
#include "decimal/decimal_value.h"
#include "text/grid_header.h"
#include "text/sample_reader.h"
#include "text/text_start.h"

namespace {

// The reference holds the whole image in memory; larger grids prove nothing
// more than these do.
constexpr std::uint64_t most_samples = 1 << 12;

std::uint64_t grid_samples(const std::string &text)
{
    const std::vector<reference::token> head = reference::tokens_of(text, 2);
    if (head[0].kind != reference::token_kind::number || head[1].kind != reference::token_kind::number)
        return 0;
    return std::uint64_t(head[0].value) * head[1].value;
}

bool same_fault(const input_fault &a, const input_fault &b)
{
    return a.kind == b.kind && a.place == b.place && a.sample == b.sample && a.line == b.line && a.byte == b.byte &&
           a.after == b.after && a.value == b.value && a.substituted == b.substituted &&
           a.first_substituted == b.first_substituted;
}

// What the start of the text is taken for, and the bytes at hand after it.
struct text_start_view {
    bool header = false;
    input_kind kind = input_kind::text;
    std::uint64_t line = 0;
    std::string next;
};

text_start_view view_start(const std::string &text, std::size_t capacity, std::size_t chunk)
{
    memory_source source{reinterpret_cast<const unsigned char *>(text.data()), text.size(), chunk};
    byte_input in;
    init_input(in, fill_from_memory, &source, capacity);
    text_start_view v;
    skip_byte_order_mark(in);
    v.header = header_layout(in) != grid_layout::none;
    v.kind = recognise_input(in);
    v.line = current_line(in);
    const std::size_t n = look_ahead(in, input_lookahead_max);
    v.next.assign(reinterpret_cast<const char *>(in.pos), n);
    return v;
}

// Every word that reads as a number reads back from its message text as
// the same number, is its own marker, and gives the same sample.
void check_decimals(const std::string &text)
{
    decimal one, zero;
    parse_decimal_text("1", one);
    parse_decimal_text("0", zero);
    for (std::size_t k = 0; k < text.size();) {
        std::size_t end = k;
        while (end < text.size() && !is_space(static_cast<unsigned char>(text[end])))
            ++end;
        decimal d, again;
        char shown[decimal_text_size];
        if (end > k && parse_decimal_word(text.data() + k, end - k, d)) {
            format_decimal(d, shown);
            // Parsed whole: the text of an 80-digit number may be longer
            // than 80 bytes.
            const auto *p = reinterpret_cast<const unsigned char *>(shown);
            const std::size_t length = std::strlen(shown);
            if (parse_decimal(p, p + length, again) != length || !same_value(d, again) || !matches_marker(d, again) ||
                scaled_sample(d, one, zero).sample != scaled_sample(again, one, zero).sample) {
                std::fprintf(stderr, "'%.*s' reads back from '%s' as another number\n", int(end - k), text.data() + k,
                             shown);
                std::abort();
            }
        }
        k = end + 1;
    }
}

bool same_values(const conversion_result &a, const value_report &ra, const conversion_result &b,
                 const value_report &rb)
{
    return a.image == b.image && same_fault(a.fault, b.fault) && ra.below == rb.below && ra.above == rb.above &&
           ra.voids == rb.voids && ra.first_clamped_line == rb.first_clamped_line && ra.lowest == rb.lowest &&
           ra.highest == rb.highest && ra.first_clamped.negative == rb.first_clamped.negative &&
           same_value(ra.first_clamped, rb.first_clamped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t input_capacity = 1 + std::size_t(data[0]) * 2;
    const std::size_t chunk = 1 + std::size_t(data[1]) * 2;
    const std::size_t output_capacity = 3 + std::size_t(data[2]);
    const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    if (grid_samples(text) > most_samples)
        return 0;
    const text_start_view start = view_start(text, input_capacity, chunk);
    const text_start_view whole = view_start(text, text.size() + 1, std::string::npos);
    if (start.header != whole.header || start.kind != whole.kind || start.line != whole.line ||
        start.next != whole.next) {
        std::fprintf(stderr, "the start of the text is judged by its blocks (buffer %zu, chunk %zu)\n",
                     input_capacity, chunk);
        std::abort();
    }
    conversion_result want = reference_convert(text);
    conversion_result got;
    for (cpu_features cpu : kernel_choices()) {
        got = convert_in_memory(text, input_capacity, chunk, output_capacity, cpu);
        if (got.rows != want.rows || got.columns != want.columns || got.image != want.image ||
            !same_fault(got.fault, want.fault)) {
            std::fprintf(stderr, "converter and reference differ (%s, buffer %zu, chunk %zu, output %zu)\n",
                         kernel_name(cpu).c_str(), input_capacity, chunk, output_capacity);
            std::abort();
        }
    }
    static const unsigned worker_counts[] = {0, 1, 2, 3, 8};
    const ring_setup setup{1 + std::size_t(data[0]) * 4, worker_counts[data[1] % 5], data[2] % 4 == 0,
                           1 + std::size_t(data[2])};
    got = convert_through_ring(text, setup);
    if (got.rows != want.rows || got.columns != want.columns || got.image != want.image ||
        !same_fault(got.fault, want.fault)) {
        std::fprintf(stderr, "threaded converter and reference differ (chunk %zu, workers %u, %s)\n",
                     setup.chunk_capacity, setup.workers, setup.through_pipe ? "pipe" : "file");
        std::abort();
    }
    const offsets_setup at_offsets{1 + std::size_t(data[0]) * 3, 1 + std::size_t(data[2] % 64),
                                   worker_counts[(data[1] >> 3) % 5], (data[2] & 64) != 0};
    got = convert_at_offsets(text, at_offsets);
    if (got.rows != want.rows || got.columns != want.columns || got.image != want.image ||
        !same_fault(got.fault, want.fault)) {
        std::fprintf(stderr, "converter at offsets and reference differ (chunk %zu, overlap %zu, workers %u%s)\n",
                     at_offsets.chunk, at_offsets.overlap, at_offsets.workers,
                     at_offsets.refuse_reserve ? ", no reserved room" : "");
        std::abort();
    }
    // Value mode has no reference of its own: on threads it must give what
    // it gives on one, report and all.
    // The rules vary so that the whole-cell path's marker and scale meet
    // markers it cannot take and digits past the 19th.
    static const char *const markers[] = {"-9", "nan", "1e7", "-9.0000000000000000000001"};
    static const char *const scales[] = {"1", "1", "0.1000000000000000000001", "-1e-5"};
    value_rules rules;
    parse_decimal_text(scales[(data[2] >> 2) & 3], rules.scale);
    parse_decimal_text(data[1] & 8 ? "0.5" : "-3", rules.offset);
    rules.has_void_marker = true;
    parse_decimal_text(markers[data[2] & 3], rules.void_marker);
    rules.void_sample = 7;
    // A comma as a point, as under a grid header, half of the time.
    rules.decimal_comma = (data[1] & 16) != 0;
    check_decimals(text);
    // The one thread with the portable kernels, the others with one of the
    // kernels this machine has, so that the spans' whole cells (scale 1
    // and the offset -3) are held to value mode's own reading of them.
    const std::vector<cpu_features> kernels = kernel_choices();
    value_cells alone_cells(rules), threaded_cells(rules);
    alone_cells.cpu = portable_features();
    threaded_cells.cpu = kernels[data[0] % kernels.size()];
    const conversion_result one = convert_cells_through_ring(text, {setup.chunk_capacity, 0}, alone_cells);
    const conversion_result many = convert_cells_through_ring(text, setup, threaded_cells);
    const value_report &alone = alone_cells.counted, &threaded = threaded_cells.counted;
    if (!same_values(one, alone, many, threaded)) {
        std::fprintf(stderr, "value mode differs on threads (chunk %zu, workers %u, %s, %s)\n", setup.chunk_capacity,
                     setup.workers, setup.through_pipe ? "pipe" : "file", kernel_name(threaded_cells.cpu).c_str());
        std::abort();
    }
    value_cells at_offsets_cells(rules);
    at_offsets_cells.cpu = kernels.front();
    const conversion_result many_at_offsets = convert_cells_through_files(text, at_offsets, at_offsets_cells);
    if (!same_values(one, alone, many_at_offsets, at_offsets_cells.counted)) {
        std::fprintf(stderr, "value mode differs at offsets (chunk %zu, overlap %zu, workers %u)\n", at_offsets.chunk,
                     at_offsets.overlap, at_offsets.workers);
        std::abort();
    }
    return 0;
}
