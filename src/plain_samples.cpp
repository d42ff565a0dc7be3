#include "plain_samples.h"

#include "sample_reader.h"
#include "tga_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace fast;

// A block is 64 bytes of text classified at once; a number starting in its
// last byte is read up to 8 bytes past it.
constexpr std::ptrdiff_t block = 64;
constexpr std::ptrdiff_t block_window = block + window;
// The most numbers a block can hold: a digit and a separator each.
constexpr std::uint64_t most_per_block = block / 2;

struct block_masks {
    std::uint64_t digits;  // bit i: byte i is a digit
    bool plain;            // every byte is a digit or whitespace
};

#if defined(__SSE2__)
constexpr bool have_blocks = true;

inline block_masks classify(const unsigned char *p)
{
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8(4);
    std::uint64_t digits = 0;
    __m128i all_plain = _mm_set1_epi8(-1);
    for (int k = 0; k < 4; ++k) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        // Unsigned "x - c <= n" as "min(x - c, n) == x - c".
        __m128i d = _mm_sub_epi8(x, zero);
        __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        __m128i t = _mm_sub_epi8(x, tab);  // tab, LF, VT, FF, CR are 9 to 13
        __m128i is_space = _mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(_mm_min_epu8(t, four), t));
        digits |= std::uint64_t(unsigned(_mm_movemask_epi8(is_digit))) << (16 * k);
        all_plain = _mm_and_si128(all_plain, _mm_or_si128(is_digit, is_space));
    }
    return {digits, _mm_movemask_epi8(all_plain) == 0xFFFF};
}
#else
// Without vector instructions the scalar loop below does all the work.
constexpr bool have_blocks = false;
inline block_masks classify(const unsigned char *) { return {0, false}; }
#endif

}  // namespace

std::uint64_t convert_plain_samples(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample)
{
    const unsigned char *p = in.pos;
    const unsigned char *const end = in.end;
    if (end - p < window)
        return 0;
    unsigned char *o = out.pos;
    // Each pixel is stored as 4 bytes, the last of which the next pixel
    // overwrites, so one spare byte is kept at the end of the buffer.
    const std::uint64_t room = out.limit - o > 0 ? std::uint64_t(out.limit - o - 1) / pixel_size : 0;
    const std::uint64_t n = count < room ? count : room;
    std::uint64_t done = 0;
    std::uint32_t value = sample;

    for (;;) {
        // Blocks of plain text: the numbers' starts come from a mask, so each
        // number is read independently of where the one before it ended.
        while (have_blocks && n - done >= most_per_block && end - p >= block_window) {
            block_masks m = classify(p);
            if (!m.plain)
                break;
            // Nothing before p belongs to a number still to be read.
            std::uint64_t starts = m.digits & ~(m.digits << 1);
            const unsigned char *after_last = p;
            while (starts != 0) {
                const unsigned char *q = p + count_trailing_zeros(starts);
                starts &= starts - 1;
                unsigned length = take_short_number(q, value);
                if (length == 0) {  // 8 digits or more: for the exact reader
                    in.pos = q;
                    out.pos = o;
                    sample = std::uint16_t(value);
                    return done;
                }
                store_pixel_and_spare(o, value);
                o += pixel_size;
                ++done;
                after_last = q + length;
            }
            p = after_last > p + block ? after_last : p + block;
        }

        // One block's worth of text number by number: signs, the last bytes
        // before the block's end, the last samples of the count.
        const unsigned char *const scalar_end = end - p > block_window ? p + block : end - window;
        while (done < n && p <= scalar_end) {
            unsigned length = take_short_number(p, value);
            if (length == 0) {
                if (is_space(*p)) {
                    ++p;
                    continue;
                }
                if ((*p != '-' && *p != '+') || (length = take_short_number(p + 1, value)) == 0)
                    goto stop;
                if (*p == '-')
                    value = 0x10000 - value;
                ++p;
            }
            store_pixel_and_spare(o, value);
            o += pixel_size;
            ++done;
            p += length;
            if (!is_space(*p))
                goto stop;  // the next read starts at this byte
            ++p;
        }
        if (done == n || end - p < block_window)
            break;
    }
stop:
    in.pos = p;
    out.pos = o;
    sample = std::uint16_t(value);
    return done;
}
