#include "image/huffman_deflate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"

namespace {

// The literal and length alphabet as this coder uses it: the 256 byte
// values, then the end of the block; the lengths after it are never used.
constexpr unsigned literal_codes = 257;
constexpr unsigned end_of_block = 256;
constexpr unsigned longest_code = 15;

// The alphabet that codes the lengths of the other codes: 0 to 15 are
// lengths; 16 repeats the length before 3 to 6 times (2 extra bits), 17
// gives 3 to 10 zeros (3 bits), 18 gives 11 to 138 zeros (7 bits).
constexpr unsigned length_codes = 19;
constexpr unsigned longest_length_code = 7;
constexpr unsigned repeat_previous = 16, repeat_zeros = 17, repeat_many_zeros = 18;
// The order in which the lengths of that code are sent, so that those
// most often zero come last and can be left out.
const unsigned char length_code_order[length_codes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The lengths the block sends: the literal codes', then one distance
// code's. The format asks for at least one distance code; a single one
// has length 1.
constexpr unsigned sent_lengths = literal_codes + 1;

// Block types, as the three bits that begin a block that is not the last.
constexpr unsigned stored_block = 0, dynamic_block = 2 << 1;
constexpr unsigned block_type_bits = 3;

// A stored block: its type in a byte of its own, then its length and the
// length's complement, 2 bytes each, low byte first, then the bytes.
constexpr std::size_t stored_header = 5;
constexpr std::size_t stored_most = 65535;

constexpr std::size_t slack = 8;

std::size_t stored_size(std::size_t length)
{
    const std::size_t blocks = length == 0 ? 1 : (length + stored_most - 1) / stored_most;
    return length + blocks * stored_header;
}

// The lengths of an optimal prefix code for `n` symbols of `counts`, none
// longer than `limit`, into `lengths` (0 for a symbol with no code). The
// code is always complete, with two codes at least: where fewer symbols
// are counted, unused ones get codes beside them, since a decoder may
// refuse a code that leaves codes unused. At most literal_codes symbols;
// `limit` leaves room for all of them.
void build_lengths(const std::uint32_t *counts, unsigned n, unsigned limit, unsigned char *lengths)
{
    std::uint16_t symbols[literal_codes];
    unsigned used = 0;
    for (unsigned s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (counts[s] > 0)
            symbols[used++] = std::uint16_t(s);
    }
    for (unsigned s = 0; used < 2; ++s)
        if (counts[s] == 0)
            symbols[used++] = std::uint16_t(s);
    std::sort(symbols, symbols + used, [&](std::uint16_t a, std::uint16_t b) {
        return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
    });

    // Huffman's tree from two queues: the leaves in order of count, and the
    // inner nodes, which come out in order of weight as they are made.
    std::uint64_t weight[2 * literal_codes];
    std::uint16_t parent[2 * literal_codes];
    for (unsigned k = 0; k < used; ++k)
        weight[k] = counts[symbols[k]];
    const unsigned root = 2 * used - 2;
    unsigned leaf = 0, inner = used;
    for (unsigned node = used; node <= root; ++node) {
        weight[node] = 0;
        for (int child = 0; child < 2; ++child) {
            const unsigned take = leaf < used && (inner == node || weight[leaf] <= weight[inner]) ? leaf++ : inner++;
            parent[take] = std::uint16_t(node);
            weight[node] += weight[take];
        }
    }
    std::uint16_t depth[2 * literal_codes];
    depth[root] = 0;
    unsigned at_length[longest_code + 1] = {};
    for (unsigned node = root; node-- > 0;) {
        depth[node] = std::uint16_t(depth[parent[node]] + 1);
        if (node < used)
            ++at_length[std::min<unsigned>(depth[node], limit)];
    }

    // Codes cut to the limit oversubscribe it: while they do, one code at
    // the limit goes, and a shorter code becomes two a bit longer, which
    // leaves the rest as they were, so that each step frees exactly one
    // code at the limit.
    std::uint32_t space = 0;
    for (unsigned l = 1; l <= limit; ++l)
        space += at_length[l] << (limit - l);
    for (; space > 1u << limit; --space) {
        --at_length[limit];
        unsigned l = limit - 1;
        while (at_length[l] == 0)
            --l;
        --at_length[l];
        at_length[l + 1] += 2;
    }

    // The longest codes to the rarest symbols.
    unsigned k = 0;
    for (unsigned l = limit; l > 0; --l)
        for (unsigned c = at_length[l]; c > 0; --c)
            lengths[symbols[k++]] = static_cast<unsigned char>(l);
}

// The canonical codes of `lengths`, bit-reversed, since deflate sends a
// code's first bit first and the bits go out from the low end of a word.
void build_codes(const unsigned char *lengths, unsigned n, std::uint32_t *codes)
{
    unsigned at_length[longest_code + 1] = {};
    for (unsigned s = 0; s < n; ++s)
        ++at_length[lengths[s]];
    at_length[0] = 0;
    unsigned next[longest_code + 1];
    unsigned code = 0;
    for (unsigned l = 1; l <= longest_code; ++l) {
        code = (code + at_length[l - 1]) << 1;
        next[l] = code;
    }
    for (unsigned s = 0; s < n; ++s) {
        const unsigned l = lengths[s];
        std::uint32_t c = l > 0 ? next[l]++ : 0, reversed = 0;
        for (unsigned b = 0; b < l; ++b, c >>= 1)
            reversed = reversed << 1 | (c & 1);
        codes[s] = reversed;
    }
}

// One symbol of the code-length alphabet and its extra bits.
struct length_step {
    unsigned char symbol, extra;
};

constexpr unsigned extra_bits(unsigned symbol)
{
    return symbol == repeat_previous ? 2 : symbol == repeat_zeros ? 3 : symbol == repeat_many_zeros ? 7 : 0;
}

// The sent lengths as steps of the code-length alphabet, runs of a length
// repeated; returns the number of steps.
unsigned encode_lengths(const unsigned char *lengths, length_step *steps)
{
    unsigned count = 0;
    for (unsigned s = 0; s < sent_lengths;) {
        const unsigned char l = lengths[s];
        unsigned run = 1;
        while (s + run < sent_lengths && lengths[s + run] == l)
            ++run;
        s += run;
        if (l == 0) {
            for (; run >= 11; run -= std::min(run, 138u))
                steps[count++] = {repeat_many_zeros, static_cast<unsigned char>(std::min(run, 138u) - 11)};
            if (run >= 3) {
                steps[count++] = {repeat_zeros, static_cast<unsigned char>(run - 3)};
                run = 0;
            }
        } else {
            steps[count++] = {l, 0};
            for (--run; run >= 3; run -= std::min(run, 6u))
                steps[count++] = {repeat_previous, static_cast<unsigned char>(std::min(run, 6u) - 3)};
        }
        for (; run > 0; --run)
            steps[count++] = {l, 0};
    }
    return count;
}

// The codes of one dynamic block: the literal codes and the header that
// sends them, and the block's size in bits up to its end.
struct block_codes {
    unsigned char lengths[sent_lengths];
    std::uint32_t codes[literal_codes];
    length_step steps[sent_lengths];
    unsigned step_count = 0;
    unsigned char step_lengths[length_codes];
    std::uint32_t step_codes[length_codes];
    unsigned sent_step_lengths = 0;  // the lengths of the code-length code sent, in their order
    std::uint64_t bits = 0;
};

void plan_block(const std::uint32_t *counts, block_codes &b)
{
    build_lengths(counts, literal_codes, longest_code, b.lengths);
    b.lengths[literal_codes] = 1;
    build_codes(b.lengths, literal_codes, b.codes);
    b.step_count = encode_lengths(b.lengths, b.steps);

    std::uint32_t step_counts[length_codes] = {};
    for (unsigned k = 0; k < b.step_count; ++k)
        ++step_counts[b.steps[k].symbol];
    build_lengths(step_counts, length_codes, longest_length_code, b.step_lengths);
    build_codes(b.step_lengths, length_codes, b.step_codes);
    b.sent_step_lengths = length_codes;
    while (b.sent_step_lengths > 4 && b.step_lengths[length_code_order[b.sent_step_lengths - 1]] == 0)
        --b.sent_step_lengths;

    // The block's type, the counts of codes sent (5, 5 and 4 bits), the
    // code-length code's lengths (3 bits each), the lengths, the bytes.
    std::uint64_t bits = block_type_bits + 5 + 5 + 4 + 3 * b.sent_step_lengths;
    for (unsigned k = 0; k < b.step_count; ++k)
        bits += b.step_lengths[b.steps[k].symbol] + extra_bits(b.steps[k].symbol);
    for (unsigned s = 0; s < literal_codes; ++s)
        bits += std::uint64_t(counts[s]) * b.lengths[s];
    b.bits = bits;
}

// Bits on their way out, first bit lowest.
struct bit_writer {
    unsigned char *out;
    std::uint64_t bits;
    unsigned count;  // bits held, at most 63 before a flush
};

inline void put_bits(bit_writer &w, std::uint64_t value, unsigned length)
{
    w.bits |= value << w.count;
    w.count += length;
}

// Stores the whole bytes held, as one word: the output needs `slack`
// bytes beyond what is written. Leaves at most 7 bits held.
inline void flush_bits(bit_writer &w)
{
    store_le64(w.out, w.bits);
    w.out += w.count >> 3;
    w.bits >>= w.count & ~7u;
    w.count &= 7;
}

void put_header(bit_writer &w, const block_codes &b)
{
    put_bits(w, dynamic_block, block_type_bits);
    put_bits(w, literal_codes - 257, 5);
    put_bits(w, 1 - 1, 5);
    put_bits(w, b.sent_step_lengths - 4, 4);
    flush_bits(w);
    for (unsigned k = 0; k < b.sent_step_lengths; ++k) {
        put_bits(w, b.step_lengths[length_code_order[k]], 3);
        flush_bits(w);
    }
    for (unsigned k = 0; k < b.step_count; ++k) {
        const unsigned s = b.steps[k].symbol;
        put_bits(w, b.step_codes[s], b.step_lengths[s]);
        put_bits(w, b.steps[k].extra, extra_bits(s));
        flush_bits(w);
    }
}

// The bytes' codes, `per_flush` of them between flushes: with the 7 bits
// a flush may leave, 4 codes of up to 14 bits fit a word, or 3 of 15.
// Codes are joined in pairs before they go in, so that each pair waits on
// one shift by the count held, not two.
template <unsigned per_flush>
void put_bytes(bit_writer &w, const block_codes &b, const unsigned char *in, std::size_t length)
{
    const std::uint32_t *codes = b.codes;
    const unsigned char *lengths = b.lengths;
    std::size_t k = 0;
    for (; k + per_flush <= length; k += per_flush) {
        const unsigned s0 = in[k], s1 = in[k + 1], s2 = in[k + 2];
        const std::uint64_t pair = codes[s0] | std::uint64_t(codes[s1]) << lengths[s0];
        put_bits(w, pair, unsigned(lengths[s0]) + lengths[s1]);
        if (per_flush == 4) {
            const unsigned s3 = in[k + 3];
            put_bits(w, codes[s2] | std::uint64_t(codes[s3]) << lengths[s2], unsigned(lengths[s2]) + lengths[s3]);
        } else {
            put_bits(w, codes[s2], lengths[s2]);
        }
        flush_bits(w);
    }
    for (; k < length; ++k) {
        put_bits(w, codes[in[k]], lengths[in[k]]);
        flush_bits(w);
    }
}

// An empty stored block, which ends the run of blocks on a byte boundary.
std::size_t put_empty_stored_block(bit_writer &w)
{
    put_bits(w, stored_block, block_type_bits);
    w.count = (w.count + 7) & ~7u;
    flush_bits(w);
    const unsigned char lengths[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(w.out, lengths, sizeof lengths);
    return sizeof lengths;
}

std::size_t put_stored_blocks(const unsigned char *in, std::size_t length, unsigned char *out)
{
    unsigned char *o = out;
    do {
        const std::size_t n = std::min(length, stored_most);
        const unsigned char header[stored_header] = {stored_block, std::uint8_t(n), std::uint8_t(n >> 8),
                                                     std::uint8_t(~n), std::uint8_t(~n >> 8)};
        std::memcpy(o, header, stored_header);
        if (n > 0)  // no input may come with no address
            std::memcpy(o + stored_header, in, n);
        o += stored_header + n;
        in += n;
        length -= n;
    } while (length > 0);
    return std::size_t(o - out);
}

void count_bytes(const unsigned char *in, std::size_t length, std::uint32_t *counts)
{
    // Four tables, so that a run of one byte value does not make each
    // count wait for the one before.
    std::uint32_t part[4][256] = {};
    std::size_t k = 0;
    for (; k + 4 <= length; k += 4) {
        ++part[0][in[k]];
        ++part[1][in[k + 1]];
        ++part[2][in[k + 2]];
        ++part[3][in[k + 3]];
    }
    for (; k < length; ++k)
        ++part[0][in[k]];
    for (unsigned v = 0; v < 256; ++v)
        counts[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
}

}  // namespace

std::size_t huffman_only_bound(std::size_t length) { return stored_size(length) + slack; }

std::size_t deflate_huffman_only(const unsigned char *in, std::size_t length, unsigned char *out)
{
    std::uint32_t counts[literal_codes];
    count_bytes(in, length, counts);
    counts[end_of_block] = 1;
    block_codes b;
    plan_block(counts, b);
    // The block, its end and the empty stored block after it, whole bytes.
    const std::size_t coded = (b.bits + b.lengths[end_of_block] + block_type_bits + 7) / 8 + 4;
    if (coded >= stored_size(length))
        return put_stored_blocks(in, length, out);

    bit_writer w{out, 0, 0};
    put_header(w, b);
    if (*std::max_element(b.lengths, b.lengths + literal_codes) <= 14)
        put_bytes<4>(w, b, in, length);
    else
        put_bytes<3>(w, b, in, length);
    put_bits(w, b.codes[end_of_block], b.lengths[end_of_block]);
    const std::size_t tail = put_empty_stored_block(w);
    return std::size_t(w.out - out) + tail;
}
