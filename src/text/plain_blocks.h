#pragma once
// What the fast path asks of a block kernel: 64 bytes of text classified at
// once into masks, from which the numbers' starts and lengths are read.
// Each kernel is a struct of the two classifications and whether it has
// them at all; the fast path's loop is built once for each kernel the
// build holds (plain_samples.cpp), and the run picks one per call.
#include <cstddef>
#include <cstdint>

/// The bytes of text a block kernel classifies at once.
constexpr std::ptrdiff_t block = 64;

struct block_masks {
    std::uint64_t digits;  // bit i: byte i is a digit
    bool plain;            // every byte is a digit or whitespace
};

struct sign_masks {
    std::uint64_t signs;  // bit i: byte i is '+' or '-'
    std::uint64_t minus;  // bit i: byte i is '-'
    bool known;           // every byte is a digit, whitespace or a sign
};

/// The portable kernel has no blocks: without vector instructions the
/// word-at-a-time loop does all the work.
struct word_kernel {
    static constexpr bool has_blocks = false;
    static block_masks classify(const unsigned char *) { return {0, false}; }
    static sign_masks classify_signs(const unsigned char *) { return {0, 0, false}; }
};
