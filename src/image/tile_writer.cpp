#include "image/tile_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "image/tga_writer.h"

namespace {

// Each tile's file buffer: large enough that a drain costs little, small
// beside the whole run's, as there is one a tile column.
constexpr std::size_t tile_output_capacity = std::size_t(1) << 18;

std::uint32_t band_last_row(const tile_writer &t) { return std::uint32_t(t.band + 1) * (t.tile_rows - 1u); }

// Whether the row being taken ends this band and begins the next.
bool row_is_shared(const tile_writer &t)
{
    return !t.replaying && t.band + 1 < t.down && t.row == band_last_row(t);
}

void note_error(tile_writer &t, int error)
{
    if (t.error == 0)
        t.error = error;
}

// The tiles that began are ended by end_band, those of a band cut short by
// a lack of memory too, so that no compressing thread outlives the run.
void begin_band(tile_writer &t)
{
    for (t.tiles_begun = 0; t.tiles_begun < t.across; ++t.tiles_begun) {
        const unsigned x = t.tiles_begun;
        tile_in_band &tile = t.band_tiles[x];
        if (!init_output(tile.out, t.sinks.drain, t.sinks.sink_of(t.sinks.context, x, t.band),
                         tile_output_capacity) ||
            !begin_image(tile.image, tile.out, t.tile_rows, t.tile_columns)) {
            note_error(t, ENOMEM);
            return;
        }
    }
}

void end_band(tile_writer &t)
{
    // A tile shorter than a PNG's group of rows compresses only here: every
    // tile of the band at once, not one after another.
    for (unsigned x = 0; x < t.tiles_begun; ++x)
        hand_on_image_rest(t.band_tiles[x].image, t.band_tiles[x].out);
    for (unsigned x = 0; x < t.tiles_begun; ++x) {
        tile_in_band &tile = t.band_tiles[x];
        end_image(tile.image, tile.out);
        if (t.footer)
            write_footer(tile.out);
        flush_output(tile.out);
        t.written += tile.out.written;
        note_error(t, tile.out.error);
    }
    t.tiles_begun = 0;
}

// A TGA tile's records are its bytes, gathered for its file; another
// format's writer takes them as they are, without a copy on the way.
void put_records(tile_writer &t, tile_in_band &tile, const unsigned char *pixels, std::size_t count)
{
    if (t.format == image_format::tga)
        write_bytes(tile.out, pixels, count * pixel_size);
    else
        drain_direct(tile.out, pixels, count * pixel_size);
    note_error(t, tile.out.error);
}

void take_records(tile_writer &t, const unsigned char *pixels, std::size_t count);

// A row is whole: after the last row of a band, the band's tiles end, and
// the row begins the next band's as well.
void row_taken(tile_writer &t)
{
    t.column = 0;
    t.tile = 0;
    if (t.replaying) {
        t.replaying = false;
        ++t.row;
        return;
    }
    if (t.row == band_last_row(t)) {
        end_band(t);
        if (t.band + 1 < t.down && t.error == 0) {
            ++t.band;
            begin_band(t);
            if (t.error != 0)
                return;
            t.replaying = true;
            take_records(t, t.shared_row.data, t.columns);
            return;
        }
    }
    ++t.row;
}

// Hands the records to the tiles they belong to, in image order: the
// record in a column that two tiles share goes to both, the one on the
// left first.
void take_records(tile_writer &t, const unsigned char *pixels, std::size_t count)
{
    while (count > 0 && t.error == 0 && t.row < t.rows) {
        const std::uint32_t tile_end = t.tile * (t.tile_columns - 1u) + t.tile_columns;
        const std::size_t n = std::min<std::size_t>(count, tile_end - t.column);
        if (row_is_shared(t))
            std::memcpy(t.shared_row.data + std::size_t(t.column) * pixel_size, pixels, n * pixel_size);
        put_records(t, t.band_tiles[t.tile], pixels, n);
        // The tile's last column is the next one's first: taken again.
        if (t.column + n == tile_end && t.tile + 1 < t.across) {
            ++t.tile;
            t.column += std::uint32_t(n - 1);
            pixels += (n - 1) * pixel_size;
            count -= n - 1;
            continue;
        }
        t.column += std::uint32_t(n);
        pixels += n * pixel_size;
        count -= n;
        if (t.column == t.columns)
            row_taken(t);
    }
}

int drain_to_tiles(void *sink, const unsigned char *src, std::size_t len)
{
    tile_writer &t = *static_cast<tile_writer *>(sink);
    take_whole_pixels(t.carry, src, len,
                      [&](const unsigned char *pixels, std::size_t count) { take_records(t, pixels, count); });
    return t.error;
}

}  // namespace

std::uint16_t tile_extent(std::uint16_t samples, unsigned tiles)
{
    if (tiles == 0 || samples == 0)
        return 0;
    if (tiles == 1)
        return samples;
    const unsigned spans = samples - 1u;
    if (spans % tiles != 0 || spans < tiles)
        return 0;
    return std::uint16_t(spans / tiles + 1);
}

bool prepare_tiles(tile_writer &t, image_format format, int png_level, unsigned threads, cpu_features cpu,
                   unsigned across, unsigned down, bool footer)
{
    t.format = format;
    t.footer = footer;
    t.across = across;
    t.down = down;
    t.band_tiles.reset(new (std::nothrow) tile_in_band[across]);
    if (!t.band_tiles)
        return false;
    // The tiles of a band take their rows at the same pace, so each
    // compresses on its share of the threads.
    const unsigned share = threads == 0 ? 0 : std::max(1u, threads / across);
    for (unsigned x = 0; x < across; ++x)
        if (!prepare_image_output(t.band_tiles[x].image, format, png_level, share, cpu))
            return false;
    return allocate_buffer(t.taken, std::size_t(pixel_size) << 14);
}

bool begin_tiles(tile_writer &t, byte_output &out, std::uint16_t rows, std::uint16_t columns,
                 const tile_sinks &sinks)
{
    t.rows = rows;
    t.columns = columns;
    t.tile_rows = tile_extent(rows, t.down);
    t.tile_columns = tile_extent(columns, t.across);
    t.sinks = sinks;
    if (t.down > 1 && !allocate_buffer(t.shared_row, std::size_t(columns) * pixel_size))
        return false;
    t.band = 0;
    t.row = t.column = 0;
    t.tile = 0;
    t.error = 0;
    t.written = 0;
    begin_band(t);
    if (t.error != 0)
        return false;
    t.began = true;
    t.run_output = std::move(out);
    out.storage.swap(t.taken);
    init_output(out, drain_to_tiles, &t, out.storage.size);
    return true;
}

void finish_tiles(tile_writer &t, byte_output &out)
{
    if (!t.began) {
        end_band(t);
        return;
    }
    flush_output(out);
    // A run that stopped short ends the band it was in, which its caller
    // discards with the rest.
    end_band(t);
    const int error = out.error != 0 ? out.error : t.error;
    t.taken.swap(out.storage);
    out = std::move(t.run_output);
    if (out.error == 0)
        out.error = error;
    t.began = false;
}

void release_tiles(tile_writer &t)
{
    if (!t.band_tiles)
        return;
    for (unsigned x = 0; x < t.across; ++x)
        if (t.format == image_format::png)
            release_png(t.band_tiles[x].image.png);
}
