#include "raw_writer.h"

#include "tga_writer.h"

void store_raw_words(const unsigned char *pixels, std::size_t count, unsigned char *words)
{
    // The pixel's green and red bytes are already the word, low byte first.
    for (std::size_t k = 0; k < count; ++k) {
        words[0] = pixels[1];
        words[1] = pixels[2];
        pixels += pixel_size;
        words += raw_word_size;
    }
}
