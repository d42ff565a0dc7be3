#pragma once
// Deflate with Huffman codes alone and no matches, for bytes that hardly
// ever repeat but whose values are skewed, such as a heightmap's filtered
// rows. The bytes become one block of codes built for their own counts
// (block type 2: 257 literal and length codes, 256 literals and the end of
// the block, and one distance code, never used), or stored blocks when
// that would be shorter; the blocks are never the last of a stream, and
// what is written ends on a byte boundary with nothing pending, so that
// another such run of blocks, or the stream's last block, can follow it
// directly. zlib's Huffman-only mode writes the same kind of stream, at a
// tenth of the speed.
#include <cstddef>

/// Bytes of output room that deflate_huffman_only needs for `length`
/// bytes of input, whatever they are: the stored blocks' size, and a word
/// of slack for the coder's whole-word stores.
std::size_t huffman_only_bound(std::size_t length);

/// Compresses `length` bytes of `in` (none is fine) into `out`, which has
/// huffman_only_bound(length) bytes, and returns the bytes written. Never
/// fails and never allocates.
std::size_t deflate_huffman_only(const unsigned char *in, std::size_t length, unsigned char *out);
