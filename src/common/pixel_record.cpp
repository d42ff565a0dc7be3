#include "common/pixel_record.h"

#include "common/little_endian.h"

namespace {

// Four records are 12 bytes, loaded as one 8-byte and one 4-byte word;
// four words out are one 8-byte store, which trails the loads, so that the
// words may be written over the records. Record k's low and high bytes,
// already the word low byte first, stand at bits 24k + 8 to 24k + 23.
constexpr std::size_t records_per_step = 4;

}  // namespace

void store_words(const unsigned char *records, std::size_t count, unsigned char *words, word_order order)
{
    const bool swap = order == word_order::high_first;
    std::size_t k = 0;
    for (; k + records_per_step <= count; k += records_per_step) {
        const std::uint64_t a = load_le64(records);
        const std::uint64_t b = load_le32(records + 8);
        const std::uint64_t w0 = (a >> 8) & 0xFFFF, w1 = (a >> 32) & 0xFFFF;
        const std::uint64_t w2 = (a >> 56) | (b & 0xFF) << 8, w3 = b >> 16;
        std::uint64_t four = w0 | w1 << 16 | w2 << 32 | w3 << 48;
        if (swap)
            four = (four & 0x00FF00FF00FF00FFull) << 8 | (four >> 8 & 0x00FF00FF00FF00FFull);
        store_le64(words, four);
        records += records_per_step * pixel_size;
        words += records_per_step * sample_bytes;
    }
    for (; k < count; ++k) {
        const unsigned char low = records[1], high = records[2];
        words[0] = swap ? high : low;
        words[1] = swap ? low : high;
        records += pixel_size;
        words += sample_bytes;
    }
}

void write_repeated_pixels(byte_output &out, std::uint16_t sample, std::uint64_t count)
{
    // Fill what is left of the buffer; then, with the buffer empty, fill it
    // once with the pattern and hand that same block to the sink as often as
    // needed, so a long run costs no work per pixel.
    while (count > 0 && out.limit - out.pos >= pixel_size) {
        write_pixel(out, sample);
        --count;
    }
    if (count == 0)
        return;
    flush_output(out);
    std::uint64_t per_block = out.storage.size / pixel_size;
    if (count >= per_block) {
        for (std::uint64_t i = 0; i < per_block; ++i)
            write_pixel(out, sample);
        out.pos = out.storage.data;
        while (count >= per_block && out.error == 0) {
            drain_direct(out, out.storage.data, std::size_t(per_block * pixel_size));
            count -= per_block;
        }
        if (out.error != 0)
            return;
    }
    while (count-- > 0)
        write_pixel(out, sample);
}
