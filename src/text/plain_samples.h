#pragma once
// The fast path: the common case of the sample text, read and written in one
// loop. Everything it does not recognise is left to the exact reader.
#include <cstdint>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "common/cpu_features.h"

/// Converts up to `count` samples while the text is plain numbers (up to 7
/// digits, optionally signed) separated by whitespace, at least a window of
/// input bytes remains in the block, and the output buffer has room. Stops
/// before anything else: a stray byte, a longer number, the edge of a block.
/// `sample` is the last sample stored, as the exact reader would leave it,
/// and in.pos stands where the exact reader would stand. Returns the number
/// of samples converted. With `cpu.avx2` or `cpu.ssse3` it reads 64 bytes
/// at a time as eight spans (plain_spans.h); with `cpu.sse2` alone it
/// classifies 64 bytes at a time with SSE2 (plain_blocks_sse2.h) and reads
/// their numbers one by one; else it takes a word at a time, as machines
/// without SSE2 do. All give the same samples.
std::uint64_t convert_plain_samples(byte_input &in, byte_output &out, std::uint64_t count, std::uint16_t &sample,
                                    cpu_features cpu);
