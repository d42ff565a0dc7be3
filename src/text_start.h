#pragma once
// The first bytes of the input: a byte order mark that editors put in front
// of a text.
#include "byte_input.h"

/// Skips the UTF-8 byte order mark (EF BB BF) when the text begins with it:
/// the text after it reads as if it were not there.
void skip_byte_order_mark(byte_input &in);
