#include "text/plain_samples.h"

#include "text/digit_words.h"
#include "common/little_endian.h"
#include "text/sample_reader.h"
#include "common/pixel_record.h"
#include "text/plain_blocks.h"
#if defined(QUARNEL_SSE2)
#include "text/plain_blocks_sse2.h"
#endif
#if defined(QUARNEL_SPANS)
#include <immintrin.h>

#include "text/plain_spans.h"
#endif

namespace {

// The fast path reads plain numbers of 1 to 7 digits, and signed ones, from
// an 8-byte word; it needs this many bytes ahead so that it never looks past
// the block.
constexpr std::ptrdiff_t window = 16;

// GCC and Clang have it (see digit_words.h).
/// x must not be 0.
inline unsigned count_leading_zeros(std::uint64_t x) { return unsigned(__builtin_clzll(x)); }

// A number starting in a block's last byte is read up to 8 bytes past it.
constexpr std::ptrdiff_t block_window = block + window;
// The most numbers a block can hold: a digit and a separator each.
constexpr std::uint64_t most_per_block = block / 2;

// top_bytes[n] keeps the top n bytes of a word; top_zeros[n] is '0' in
// each of them.
constexpr std::uint64_t top_bytes[8] = {
    0, 0xFF00000000000000ull, 0xFFFF000000000000ull, 0xFFFFFF0000000000ull,
    0xFFFFFFFF00000000ull, 0xFFFFFFFFFF000000ull, 0xFFFFFFFFFFFF0000ull, 0xFFFFFFFFFFFFFF00ull};
constexpr std::uint64_t top_zeros[8] = {
    0, 0x3000000000000000ull, 0x3030000000000000ull, 0x3030300000000000ull,
    0x3030303000000000ull, 0x3030303030000000ull, 0x3030303030300000ull, 0x3030303030303000ull};

// The `length` (1 to 7) digits that end just before `after`, as a pixel
// word (the value times 256), from the word that ends there: the input keeps
// bytes readable before its buffer for this. The bytes before the number are
// masked off before '0' is taken from the digits, so no borrow reaches them.
inline std::uint32_t pixel_of_digits_before(const unsigned char *after, unsigned length)
{
    return fold_digits<8>((load_le64(after - 8) & top_bytes[length]) - top_zeros[length]);
}

// The pixel of the negated sample, modulo 65536, from the pixel of the
// sample (its value times 256, up to 7 digits' worth).
inline std::uint32_t negated_pixel(std::uint32_t pixel) { return (0x1000000u - pixel) & 0xFFFF00u; }

// Reads the numbers of the block at p, whose digits are `digits`, into
// pixels at o. sign_before and minus_before have bit i set where byte i - 1
// is a sign, a minus. Moves p to where the next block starts and returns
// true; or, at a number of 8 digits or more, moves p to where the exact
// reader takes over and returns false.
template <bool with_signs>
inline bool read_block(const unsigned char *&p, unsigned char *&o, std::uint64_t digits, std::uint64_t sign_before,
                       std::uint64_t minus_before)
{
    // Nothing before p belongs to a number still to be read. Each start
    // pairs with the end after it; a number that runs past the block has no
    // end in it and is read last, on its own.
    std::uint64_t starts = digits & ~(digits << 1);
    std::uint64_t ends = ~digits & (digits << 1);
    const bool runs_over = (digits >> 63) != 0;
    const std::uint64_t last_start = runs_over ? std::uint64_t(1) << (63 - count_leading_zeros(starts)) : 0;
    starts ^= last_start;
    while (starts != 0) {
        const unsigned start = count_trailing_zeros(starts);
        const unsigned end_of_number = count_trailing_zeros(ends);
        const unsigned length = end_of_number - start;
        starts &= starts - 1;
        ends &= ends - 1;
        if (length > 7) {
            p += start - (with_signs ? (sign_before >> start) & 1 : 0);
            return false;
        }
        std::uint32_t pixel = pixel_of_digits_before(p + end_of_number, length);
        if (with_signs && ((minus_before >> start) & 1) != 0)
            pixel = negated_pixel(pixel);
        store_shifted_pixel_and_spare(o, pixel);
        o += pixel_size;
    }
    if (!runs_over) {
        p += block;
        return true;
    }
    const unsigned start = count_trailing_zeros(last_start);
    std::uint32_t value;
    const unsigned length = take_short_number(p + start, value);
    if (length == 0) {
        p += start - (with_signs ? (sign_before >> start) & 1 : 0);
        return false;
    }
    std::uint32_t pixel = value << 8;
    if (with_signs && ((minus_before >> start) & 1) != 0)
        pixel = negated_pixel(pixel);
    store_shifted_pixel_and_spare(o, pixel);
    o += pixel_size;
    p += start + length;
    return true;
}

// Where a call of the fast path stands: the text, and the records with
// the room it may fill.
struct fast_run {
    const unsigned char *p;
    const unsigned char *end;
    unsigned char *o_start;
    unsigned char *o;
    unsigned char *o_end;      // after the last record the count and the room allow
    std::ptrdiff_t block_bytes;  // the most a block may write beyond o
};

// Whether the records of one more block, and its last store, fit.
inline bool room_for_block(const fast_run &r) { return r.o_end - r.o >= r.block_bytes; }

// `block_bytes`: the most a block may write beyond o, its records and
// whatever its last store puts past them.
inline fast_run start_run(byte_input &in, byte_output &out, std::uint64_t count, std::ptrdiff_t block_bytes)
{
    fast_run r;
    r.p = in.pos;
    r.end = in.end;
    // Each pixel is stored as 4 bytes, the last of which the next pixel
    // overwrites, so one spare byte is kept at the end of the buffer. Samples
    // are counted by where the output stands.
    r.o_start = r.o = out.pos;
    const std::uint64_t room = out.limit - r.o_start > 0 ? std::uint64_t(out.limit - r.o_start - 1) / pixel_size : 0;
    const std::uint64_t n = count < room ? count : room;
    r.o_end = r.o_start + n * pixel_size;
    r.block_bytes = block_bytes;
    return r;
}

inline std::uint64_t finish_run(const fast_run &r, byte_input &in, byte_output &out, std::uint16_t &sample)
{
    in.pos = r.p;
    out.pos = r.o;
    // The last sample is the last one stored: 00, low byte, high byte.
    if (r.o != r.o_start)
        sample = std::uint16_t(r.o[-2] | r.o[-1] << 8);
    return std::uint64_t(r.o - r.o_start) / pixel_size;
}

// One block's worth of text number by number, from r.p: a block the block
// readers turned down, the last bytes before the buffer's end, the last
// samples of the count. False at anything the fast path does not read,
// with r.p where the exact reader takes over; else r.p is just past a
// whitespace byte, or near the end of the text.
inline bool read_numbers(fast_run &r)
{
    const unsigned char *p = r.p;
    unsigned char *o = r.o;
    const unsigned char *const last = r.end - p > block_window ? p + block : r.end - window;
    bool going = true;
    std::uint32_t value = 0;
    while (o < r.o_end && p <= last) {
        unsigned length = take_short_number(p, value);
        if (length == 0) {
            if (is_space(*p)) {
                ++p;
                continue;
            }
            if ((*p != '-' && *p != '+') || (length = take_short_number(p + 1, value)) == 0) {
                going = false;
                break;
            }
            if (*p == '-')
                value = 0x10000 - value;
            ++p;
        }
        store_pixel_and_spare(o, value);
        o += pixel_size;
        p += length;
        if (!is_space(*p)) {
            going = false;  // the next read starts at this byte
            break;
        }
        ++p;
    }
    r.p = p;
    r.o = o;
    return going;
}

// The fast path with the block kernel `Kernel`. Each kernel's loop is a
// function of its own, where the SSE2 one compiles to the same code as
// when it was a build's only loop; inlined together into the call that
// picks one, it came out larger and timed a few per cent slower.
template <class Kernel>
__attribute__((noinline)) std::uint64_t read_plain_samples(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample)
{
    if (in.end - in.pos < window)
        return 0;
    fast_run r = start_run(in, out, count, std::ptrdiff_t(most_per_block * pixel_size));
    for (;;) {
        // Blocks of plain text, signs allowed: the numbers' starts and
        // lengths come from the digit mask, so each number is read
        // independently of the others.
        while (Kernel::has_blocks && room_for_block(r) && r.end - r.p >= block_window) {
            const block_masks m = Kernel::classify(r.p);
            if (m.plain) {
                if (!read_block<false>(r.p, r.o, m.digits, 0, 0))
                    return finish_run(r, in, out, sample);
                continue;
            }
            // Every sign must stand straight before a digit, in the block:
            // anything else, such as "--5" or "- 5", is for the exact reader.
            const sign_masks s = Kernel::classify_signs(r.p);
            if (!s.known || (s.signs & ~(m.digits >> 1)) != 0)
                break;
            if (!read_block<true>(r.p, r.o, m.digits, s.signs << 1, s.minus << 1))
                return finish_run(r, in, out, sample);
        }
        if (!read_numbers(r) || r.o == r.o_end || r.end - r.p < block_window)
            break;
    }
    return finish_run(r, in, out, sample);
}

}  // namespace

#if defined(QUARNEL_SPANS)
// The span kernels, each built for its instructions alone, in a namespace
// of its own, with the loop over them (plain_span_loop.h) built in each:
// every function between the two marks is built for the instructions
// `isa`, which GCC and Clang each say in their own way.
#define QUARNEL_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define QUARNEL_TARGET_BEGIN(isa) \
    QUARNEL_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define QUARNEL_TARGET_END QUARNEL_PRAGMA(clang attribute pop)
#else
#define QUARNEL_TARGET_BEGIN(isa) QUARNEL_PRAGMA(GCC push_options) QUARNEL_PRAGMA(GCC target(isa))
#define QUARNEL_TARGET_END QUARNEL_PRAGMA(GCC pop_options)
#endif

QUARNEL_TARGET_BEGIN("sse4.1")
namespace sse41 {
namespace {
#include "text/plain_blocks_sse41.h"
#include "text/plain_span_loop.h"
}  // namespace
}  // namespace sse41
QUARNEL_TARGET_END

#if defined(QUARNEL_AVX2)
QUARNEL_TARGET_BEGIN("avx2,bmi,bmi2")
namespace avx2 {
namespace {
#include "text/plain_blocks_avx2.h"
#include "text/plain_span_loop.h"
}  // namespace
}  // namespace avx2
QUARNEL_TARGET_END
#endif
#endif

std::uint64_t convert_plain_samples(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample,
                                    cpu_features cpu)
{
#if defined(QUARNEL_AVX2)
    if (cpu.avx2)
        return avx2::read_span_samples(in, out, count, sample);
#endif
#if defined(QUARNEL_SPANS)
    if (cpu.sse41)
        return sse41::read_span_samples(in, out, count, sample);
#endif
#if defined(QUARNEL_SSE2)
    if (cpu.sse2)
        return read_plain_samples<sse2_kernel>(in, out, count, sample);
#endif
    static_cast<void>(cpu);
    return read_plain_samples<word_kernel>(in, out, count, sample);
}

std::uint64_t convert_whole_spans(const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                                  const unsigned char *o_end, const whole_cell_rules &rules, whole_cell_sums &sums,
                                  cpu_features cpu)
{
#if defined(QUARNEL_AVX2)
    if (cpu.avx2)
        return avx2::read_whole_spans(p, end, o, o_end, rules, sums);
#endif
#if defined(QUARNEL_SPANS)
    if (cpu.sse41)
        return sse41::read_whole_spans(p, end, o, o_end, rules, sums);
#endif
    static_cast<void>(p);
    static_cast<void>(end);
    static_cast<void>(o);
    static_cast<void>(o_end);
    static_cast<void>(rules);
    static_cast<void>(sums);
    static_cast<void>(cpu);
    return 0;
}

bool has_span_kernel(cpu_features cpu)
{
#if defined(QUARNEL_SPANS)
    return cpu.avx2 || cpu.sse41;
#else
    static_cast<void>(cpu);
    return false;
#endif
}

