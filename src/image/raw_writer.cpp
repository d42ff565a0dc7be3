#include "image/raw_writer.h"

#include <cstdint>

#include "common/little_endian.h"
#include "common/pixel_record.h"

namespace {

// Four pixels are 12 bytes, loaded as one 8-byte and one 4-byte word; four
// words out are one 8-byte store. Pixel k's green and red bytes, already
// the word low byte first, stand at bits 24k + 8 to 24k + 23.
constexpr std::size_t pixels_per_step = 4;

}  // namespace

void store_raw_words(const unsigned char *pixels, std::size_t count, unsigned char *words)
{
    std::size_t k = 0;
    for (; k + pixels_per_step <= count; k += pixels_per_step) {
        const std::uint64_t a = load_le64(pixels);
        const std::uint64_t b = load_le32(pixels + 8);
        const std::uint64_t w0 = (a >> 8) & 0xFFFF, w1 = (a >> 32) & 0xFFFF;
        const std::uint64_t w2 = (a >> 56) | (b & 0xFF) << 8, w3 = b >> 16;
        store_le64(words, w0 | w1 << 16 | w2 << 32 | w3 << 48);
        pixels += pixels_per_step * pixel_size;
        words += pixels_per_step * sample_bytes;
    }
    // The pixel's green and red bytes are already the word, low byte first.
    for (; k < count; ++k) {
        words[0] = pixels[1];
        words[1] = pixels[2];
        pixels += pixel_size;
        words += sample_bytes;
    }
}
