#pragma once
// One chunk of text converted on its own, with no knowledge of the chunks
// before it: the kernel that the worker threads run. It takes only what
// cannot depend on anything outside the chunk, numbers and whitespace, and
// turns down the rest, which the exact driver then reads in order.
#include <cstddef>
#include <cstdint>

struct chunk_pixels {
    std::uint64_t samples = 0;  // numbers converted
    std::size_t bytes = 0;      // pixel bytes written, pixel_size per sample
    bool taken = false;         // false: something here is not for this kernel
};

/// Converts every cell of [text, text + length), which must end with
/// whitespace or not hold a cell that runs past it, with `cells` (whose
/// tally then holds these cells' alone, their lines counted from the
/// chunk's first as 1) into pixels at `pixels` (room for `room` bytes, at
/// least pixel_size * (length / 2 + 1) + 8). At least 8 bytes before `text`
/// must be readable. Turns the chunk down (taken false) at a byte that
/// cannot start a number, a sign with no number after it, an overlong cell,
/// or end_of_text: each of those stops or ends the reads, which only the
/// exact driver, knowing what came before, can follow.
template <class Cells>
chunk_pixels convert_chunk(const unsigned char *text, std::size_t length, unsigned char *pixels, std::size_t room,
                           Cells &cells);
