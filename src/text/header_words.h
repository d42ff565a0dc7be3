#pragma once
// The words of a grid header and the faults found among them, for the
// readers of each layout.
#include <cstddef>
#include <cstdint>

#include "common/byte_input.h"
#include "text/grid_header.h"

/// c in lower case.
unsigned char lower_byte(unsigned char c);

/// Whether word[0, length) is `key`, in any letter case.
bool same_word(const char *word, std::size_t length, const char *key);

/// The next whitespace-separated word, all of it consumed: its length, of
/// which the first longest_number bytes are in `word`; 0 at the end of the
/// text. Every byte counts, a NUL too. With `colon_ends`, a colon ends the
/// word and is its last byte.
std::size_t read_word(byte_input &in, char (&word)[longest_number], bool colon_ends = false);

/// Skips the whitespace that ends a line; true when something else follows
/// on the line. A carriage return ends a line as a line feed does, so that a
/// grid with lone carriage returns between its lines (as old Macintosh
/// programs wrote them) reads as one with line feeds, as a plain text does.
bool more_on_line(byte_input &in);

/// A count from 1 to 65535, in digits alone.
bool dimension(const char *word, std::size_t length, std::uint16_t &value);

/// Fills in the fault and returns false. A fault found where the text had
/// ended is told as what ended it, when that was a read error or a 0x1A
/// byte: a missing key is then only its consequence.
bool fail_header(byte_input &in, header_fault &f, std::uint64_t line, header_problem problem, const char *key = "",
                 const char *word = nullptr, std::size_t length = 0);
