#include "common/pixel_record.h"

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
