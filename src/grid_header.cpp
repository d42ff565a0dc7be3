/*
 * Recognises and reads the key and value lines that come before a grid's cells. The reader takes
 * words from the shared byte input until the next one could start a number, matches each against a
 * table of keys, and parses the word after it as a decimal. Flags for the keys seen catch repeats
 * at once and, after the loop, missing or conflicting keys. The first fault ends the reading with
 * a line number and a message, and the header may by then be partly filled.
 */
#include "grid_header.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "sample_reader.h"

namespace {

// The order must match key_names, since one index serves both; key_count also stands for "no such
// key" after a search.
enum key_index { ncols, nrows, xllcorner, xllcenter, yllcorner, yllcenter, cellsize, dx, dy, nodata_value, key_count };

const char *const key_names[key_count] = {"ncols",     "nrows",     "xllcorner", "xllcenter", "yllcorner",
                                          "yllcenter", "cellsize",  "dx",        "dy",        "NODATA_value"};

bool same_word(const char *word, const char *key)
{
    for (; *word != '\0' && *key != '\0'; ++word, ++key)
        if (std::tolower(static_cast<unsigned char>(*word)) != std::tolower(static_cast<unsigned char>(*key)))
            return false;
    // Both must end together, so "nrow" does not pass for "nrows".
    return *word == '\0' && *key == '\0';
}

// The next whitespace-separated word, up to `size` - 1 bytes of it; false at
// the end of the text.
bool read_word(byte_input &in, char *word, std::size_t size)
{
    skip_whitespace(in);
    std::size_t n = 0;
    while (has_byte(in) && !is_space(*in.pos)) {
        // Bytes beyond the buffer are dropped but still consumed, so the next read starts at a new
        // word.
        if (n + 1 < size)
            word[n++] = char(*in.pos);
        ++in.pos;
    }
    word[n] = '\0';
    return n > 0;
}

// Whether the next word starts a cell rather than a key.
bool at_a_number(byte_input &in)
{
    skip_whitespace(in);
    // The end of the input also ends the key loop, leaving the checks after it to report what is
    // missing.
    if (!has_byte(in))
        return true;
    const unsigned char c = *in.pos;
    return is_digit(c) || c == '-' || c == '+' || c == '.';
}

// Returns false so that a caller can report and leave in one statement; a format with a single %s
// ignores b.
bool fail(header_fault &f, std::uint64_t line, const char *format, const char *a, const char *b = "")
{
    f.line = line;
    std::snprintf(f.text, sizeof f.text, format, a, b);
    return false;
}

// Digits 12 with exponent 3 grow through 120 and 1200 to 12000; digits 7 with exponent 4 stop at
// 70000. On failure, value is left alone.
bool dimension(const decimal &d, std::uint16_t &value)
{
    if (d.negative || d.more || d.exponent < 0 || d.digits == 0)
        return false;
    std::uint64_t v = d.digits;
    for (int k = 0; k < d.exponent; ++k)
        if ((v *= 10) > 65535)
            return false;
    // With exponent 0 the loop never runs, so the limit is checked here too.
    if (v > 65535)
        return false;
    value = std::uint16_t(v);
    return true;
}

}  // namespace

bool starts_with_grid_header(byte_input &in)
{
    skip_whitespace(in);
    // Read on only while the bytes still spell a key, so that a text of
    // numbers from a producer that pauses is never waited for.
    for (const char *key : {"ncols", "nrows"}) {
        const std::size_t n = std::strlen(key);
        std::size_t k = 0;
        // One more byte is asked for only after all before it matched.
        while (k < n && look_ahead(in, k + 1) > k &&
               std::tolower(in.pos[k]) == static_cast<unsigned char>(key[k]))
            ++k;
        if (k == n && look_ahead(in, n + 1) > n && is_space(in.pos[n]))
            return true;
    }
    return false;
}

bool read_grid_header(byte_input &in, grid_header &header, header_fault &fault)
{
    bool seen[key_count] = {};
    while (!at_a_number(in)) {
        const std::uint64_t line = current_line(in);
        char word[64], value_text[64];
        read_word(in, word, sizeof word);
        int key = 0;
        while (key < key_count && !same_word(word, key_names[key]))
            ++key;
        if (key == key_count)
            return fail(fault, line, "'%s' is not a key of a grid header (ncols, nrows, xllcorner, ...)", word);
        if (seen[key])
            return fail(fault, line, "%s is given twice in the grid header", key_names[key]);
        seen[key] = true;
        // Whitespace is skipped first, so that a value on the next line shows a different line
        // number.
        const std::uint64_t value_line = (skip_whitespace(in), current_line(in));
        decimal d;
        if (value_line != line || !read_word(in, value_text, sizeof value_text) || !parse_decimal_text(value_text, d))
            return fail(fault, line, "%s needs a number after it on the same line", key_names[key]);
        if (key == ncols || key == nrows) {
            if (!dimension(d, key == ncols ? header.columns : header.rows))
                return fail(fault, line, "%s is '%s'; it must be a whole number from 1 to 65535", key_names[key],
                            value_text);
        } else if (key == nodata_value) {
            header.has_nodata = true;
            header.nodata = d;
        }
    }
    const std::uint64_t line = current_line(in);
    if (!seen[ncols] || !seen[nrows])
        return fail(fault, line, "the grid header has no %s", seen[ncols] ? "nrows" : "ncols");
    // Equal flags mean both keys or neither.
    if (seen[xllcorner] == seen[xllcenter])
        return fail(fault, line, "the grid header needs %s", seen[xllcorner] ? "xllcorner or xllcenter, not both"
                                                                              : "xllcorner or xllcenter");
    if (seen[yllcorner] == seen[yllcenter])
        return fail(fault, line, "the grid header needs %s", seen[yllcorner] ? "yllcorner or yllcenter, not both"
                                                                              : "yllcorner or yllcenter");
    if (seen[cellsize] ? (seen[dx] || seen[dy]) : !(seen[dx] && seen[dy]))
        return fail(fault, line, "the grid header needs %s",
                    seen[cellsize] ? "cellsize or dx and dy, not both" : "cellsize, or dx and dy");
    return true;
}
