#pragma once
// The first bytes of the input: a byte order mark that editors put in front
// of a text, and, for an input that does not begin with a number, what it
// is instead, so that a file given in the wrong place can be named.
#include <cstdint>

#include "common/byte_input.h"

/// Skips the UTF-8 byte order mark (EF BB BF) when the text begins with it:
/// the text after it reads as if it were not there.
void skip_byte_order_mark(byte_input &in);

/// The two bytes every gzip member begins with.
constexpr unsigned char gzip_signature[2] = {0x1F, 0x8B};

enum class input_kind : std::uint8_t { text, gzip, zip, bzip2, xz, tiff, png, tga, utf16 };

/// What the bytes from in.pos on are, judged by their signature; text when
/// they have none this knows. Reads on only as far as a signature still
/// matches, and consumes nothing.
input_kind recognise_input(byte_input &in);
