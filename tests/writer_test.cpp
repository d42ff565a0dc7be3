// The image bytes: the header as its field table, the pixel byte order, and
// the output buffer under every way of filling it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "convert_in_memory.h"

namespace {

// Spells each byte as two hex digits and a space, so that a mismatch prints readable text instead
// of raw control bytes.
std::string hex(const std::string &bytes)
{
    std::string s;
    // Room for two digits, the space and the terminating zero.
    char b[4];
    for (char c : bytes) {
        // The cast to unsigned char comes first because a plain char may be signed: 0xFF would
        // widen to FFFFFFFF and be cut to "FFF" by the four-byte buffer.
        std::snprintf(b, sizeof b, "%02X ", unsigned(static_cast<unsigned char>(c)));
        s += b;
    }
    return s;
}

// Builds the string byte by byte, so zero bytes are kept where a C string literal would end at the
// first one. Each value must fit in one byte, since the cast keeps no more.
std::string bytes(std::initializer_list<unsigned> list)
{
    std::string s;
    for (unsigned v : list)
        s += char(v);
    return s;
}

// The sizes are stored low byte first, the width in bytes 12 and 13 and the height in 14 and 15:
// 0xABCD columns by 0x1234 rows gives CD AB 34 12.
TEST(header, is_the_field_table_with_width_columns_and_height_rows)
{
    struct header_case {
        std::uint16_t rows, columns;
        std::string expected;
    };
    const header_case cases[] = {
        // 3 rows by 2 columns: width 2 comes first, so a swap shows.
        {3, 2, bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x03, 0, 24, 0x20})},
        {0, 0, bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0x20})},
        {65535, 65535, bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0x20})},
        {0x1234, 0xABCD, bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCD, 0xAB, 0x34, 0x12, 24, 0x20})},
    };
    for (const header_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.columns) + " columns");
        EXPECT_EQ(hex(header_of(c.rows, c.columns)), hex(c.expected));
    }
}

TEST(pixel, is_blue_zero_green_low_red_high)
{
    struct pixel_case {
        std::uint16_t sample;
        std::string expected;
    };
    const pixel_case cases[] = {
        {0, bytes({0, 0, 0})},
        {1, bytes({0, 0x01, 0})},
        {256, bytes({0, 0, 0x01})},
        {258, bytes({0, 0x02, 0x01})},  // a red/green swap gives 00 01 02
        {0x0A0A, bytes({0, 0x0A, 0x0A})},  // line feeds, with no CR added
        {65535, bytes({0, 0xFF, 0xFF})},
    };
    for (const pixel_case &c : cases) {
        SCOPED_TRACE("sample " + std::to_string(c.sample));
        std::string image;
        byte_output out;
        // Four bytes hold one pixel with one byte to spare, so the second pixel cannot fit beside
        // the first and the buffer's edge is met in every case.
        init_output(out, append_to_string, &image, 4);
        write_pixel(out, c.sample);
        write_pixel(out, c.sample);
        flush_output(out);
        EXPECT_EQ(hex(image), hex(c.expected + c.expected));
    }
}

TEST(repeated_pixels, equal_the_same_pixels_written_one_by_one)
{
    // Three bytes hold exactly one pixel and nine exactly three; the other sizes leave one or two
    // bytes over. In 64 bytes 21 pixels fit, 63 bytes, so from an empty buffer runs of 21 and 22
    // end on either side of its edge.
    for (std::size_t capacity : {3u, 4u, 5u, 8u, 9u, 64u}) {
        // The pixels written beforehand make the run start at different fill levels of the buffer.
        for (std::uint64_t before : {0u, 1u, 2u, 7u}) {
            for (std::uint64_t count : {0u, 1u, 2u, 3u, 5u, 21u, 22u, 100u}) {
                SCOPED_TRACE("capacity " + std::to_string(capacity) + ", " + std::to_string(before) +
                             " before, " + std::to_string(count) + " repeated");
                std::string got, want;
                byte_output a, b;
                init_output(a, append_to_string, &got, capacity);
                init_output(b, append_to_string, &want, capacity);
                for (std::uint64_t k = 0; k < before; ++k) {
                    write_pixel(a, std::uint16_t(k + 1));
                    write_pixel(b, std::uint16_t(k + 1));
                }
                // Green is 02 and red 01, so a run copied out of step with the pixels shows in the
                // bytes.
                write_repeated_pixels(a, 0x0102, count);
                for (std::uint64_t k = 0; k < count; ++k)
                    write_pixel(b, 0x0102);
                // A pixel after the run shows that the run left the buffer ready for ordinary
                // writes, even when its count was zero.
                write_pixel(a, 9);
                write_pixel(b, 9);
                flush_output(a);
                flush_output(b);
                ASSERT_EQ(hex(got), hex(want));
                EXPECT_EQ(a.written, want.size());
            }
        }
    }
}

// A sink that takes `room` bytes and then fails as a full disk does.
struct small_disk {
    std::string bytes;
    std::size_t room;
};

// Takes a block whole or not at all: one that would pass `room` leaves `bytes` untouched and
// returns the error code, while zero means accepted.
int drain_to_small_disk(void *sink, const unsigned char *src, std::size_t len)
{
    auto *d = static_cast<small_disk *>(sink);
    if (d->bytes.size() + len > d->room)
        return ENOSPC;
    d->bytes.append(reinterpret_cast<const char *>(src), len);
    return 0;
}

TEST(output_failure, is_kept_and_counts_only_what_was_accepted)
{
    small_disk disk{{}, 30};
    byte_output out;
    init_output(out, drain_to_small_disk, &disk, 12);
    write_header(out, 10, 10);
    // The run alone is 3000 bytes against a room of 30, so the sink must fail during it at the
    // latest; the single pixels that follow are written with the error already set.
    write_repeated_pixels(out, 7, 1000);
    for (int k = 0; k < 10; ++k)
        write_pixel(out, 7);
    flush_output(out);
    EXPECT_EQ(out.error, ENOSPC);
    // Holds only if a refused block is left out of the count.
    EXPECT_EQ(out.written, disk.bytes.size());
    EXPECT_LE(disk.bytes.size(), 30u);
}

TEST(output_failure, stops_the_conversion)
{
    // The text is 9 bytes of dimensions and a million two-byte samples, so a quarter of it, the
    // limit checked at the end, is about 500,000 bytes.
    std::string text = "1000 1000";
    for (int k = 0; k < 1000 * 1000; ++k)
        text += " 1";
    small_disk disk{{}, 100};
    memory_source source{reinterpret_cast<const unsigned char *>(text.data()), text.size(), text.size()};
    byte_input in;
    init_input(in, fill_from_memory, &source, 64);
    byte_output out;
    init_output(out, drain_to_small_disk, &disk, 64);
    std::uint16_t rows = 0, columns = 0;
    input_fault fault;
    // The dimensions must be read first: the header needs them, and the conversion then goes on
    // from the first sample.
    read_dimensions(in, rows, columns, fault);
    write_header(out, rows, columns);
    plain_cells cells;
    convert_cells(in, out, rows, columns, cells, fault, nullptr);
    EXPECT_EQ(out.error, ENOSPC);
    // 18 + 15 * 3 = 63, and a sixteenth pixel would need 66 of the 64 bytes. Another 63 bytes
    // would make 126, more than the 100 the sink takes.
    EXPECT_EQ(out.written, 63u);  // the header and 15 pixels: one whole buffer
    EXPECT_LT(source.offset, text.size() / 4) << "the input was read on after the output failed";
}

}  // namespace
