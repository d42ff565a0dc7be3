#include "text/grid_header.h"

#include <cctype>
#include <cstring>

#include "text/sample_reader.h"

namespace {

enum key_index { ncols, nrows, xllcorner, xllcenter, yllcorner, yllcenter, cellsize, dx, dy, nodata_value, key_count };

const char *const key_names[key_count] = {"ncols",     "nrows",     "xllcorner", "xllcenter", "yllcorner",
                                          "yllcenter", "cellsize",  "dx",        "dy",        "NODATA_value"};

unsigned char lower(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }

bool same_word(const char *word, std::size_t length, const char *key)
{
    if (std::strlen(key) != length)
        return false;
    for (std::size_t k = 0; k < length; ++k)
        if (lower(static_cast<unsigned char>(word[k])) != lower(static_cast<unsigned char>(key[k])))
            return false;
    return true;
}

// The next whitespace-separated word, all of it consumed: its length, of
// which the first longest_number bytes are in `word`; 0 at the end of the
// text. Every byte counts, a NUL too.
std::size_t read_word(byte_input &in, char (&word)[longest_number])
{
    skip_whitespace(in);
    std::size_t n = 0;
    while (has_byte(in) && !is_space(*in.pos)) {
        if (n < longest_number)
            word[n] = char(*in.pos);
        ++n;
        ++in.pos;
    }
    return n;
}

// Whether the next word starts a cell rather than a key: a number (",5"
// too, a comma being a decimal point here), or nan or inf in any case. No
// key begins with "na" or "i".
bool at_a_cell(byte_input &in)
{
    skip_whitespace(in);
    if (!has_byte(in))
        return true;
    const unsigned char c = *in.pos;
    if (is_digit(c) || c == '-' || c == '+' || c == '.' || c == ',' || lower(c) == 'i')
        return true;
    return lower(c) == 'n' && look_ahead(in, 2) == 2 && lower(in.pos[1]) == 'a';
}

// Skips the whitespace that ends a line; true when something else follows
// on the line. A carriage return ends a line as a line feed does, so that a
// grid with lone carriage returns between its lines (as old Macintosh
// programs wrote them) reads as one with line feeds, as a plain text does.
bool more_on_line(byte_input &in)
{
    while (has_byte(in) && *in.pos != '\n' && *in.pos != '\r' && is_space(*in.pos))
        ++in.pos;
    return has_byte(in) && *in.pos != '\n' && *in.pos != '\r';
}

// A count from 1 to 65535, in digits alone.
bool dimension(const char *word, std::size_t length, std::uint16_t &value)
{
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < length; ++k) {
        if (!is_digit(static_cast<unsigned char>(word[k])))
            return false;
        v = v * 10 + std::uint32_t(word[k] - '0');
        if (v > 65535)
            return false;
    }
    if (length == 0 || v == 0)
        return false;
    value = std::uint16_t(v);
    return true;
}

// Fills in the fault. A fault found where the text had ended is told as
// what ended it, when that was a read error or a 0x1A byte: a missing key
// is then only its consequence.
bool fail(byte_input &in, header_fault &f, std::uint64_t line, header_problem problem, const char *key = "",
          const char *word = nullptr, std::size_t length = 0)
{
    f.line = line;
    f.problem = problem;
    f.key = key;
    f.word_length = length < longest_number ? length : longest_number;
    if (word != nullptr)
        std::memcpy(f.word, word, f.word_length);
    if (in.error != 0 || (!has_byte(in) && in.ended_by_mark)) {
        f.problem = in.error != 0 ? header_problem::read_failed : header_problem::end_of_text_byte;
        f.error = in.error;
        f.line = current_line(in);
        f.key = "";
        f.word_length = 0;
    }
    return false;
}

}  // namespace

bool starts_with_grid_header(byte_input &in)
{
    // Any key may come first, as the readers of these grids take them in any
    // order; no key can begin a plain text, whose first byte is a digit or a
    // sign.
    skip_whitespace(in);
    // Read on only while the bytes still spell a key, so that a text of
    // numbers from a producer that pauses is never waited for.
    for (const char *key : key_names) {
        const std::size_t n = std::strlen(key);
        std::size_t k = 0;
        while (k < n && look_ahead(in, k + 1) > k &&
               std::tolower(in.pos[k]) == std::tolower(static_cast<unsigned char>(key[k])))
            ++k;
        if (k == n && look_ahead(in, n + 1) > n && is_space(in.pos[n]))
            return true;
    }
    return false;
}

bool read_grid_header(byte_input &in, grid_header &header, header_fault &fault)
{
    bool seen[key_count] = {};
    while (!at_a_cell(in)) {
        const std::uint64_t line = current_line(in);
        char word[longest_number];
        const std::size_t length = read_word(in, word);
        if (length > longest_number)
            return fail(in, fault, line, header_problem::key_too_long);
        int key = 0;
        while (key < key_count && !same_word(word, length, key_names[key]))
            ++key;
        if (key == key_count)
            return fail(in, fault, line, header_problem::not_a_key, "", word, length);
        const char *const name = key_names[key];
        if (seen[key])
            return fail(in, fault, line, header_problem::given_twice, name);
        seen[key] = true;
        if (!more_on_line(in))
            return fail(in, fault, line, header_problem::needs_number, name);
        char value[longest_number];
        const std::size_t value_length = read_word(in, value);
        if (value_length > longest_number)
            return fail(in, fault, line, header_problem::value_too_long, name);
        decimal d;
        if (!parse_decimal_word(value, value_length, d, true) || (key != nodata_value && d.special != nonfinite::none))
            return fail(in, fault, line, header_problem::needs_number, name, value, value_length);
        if (key == ncols || key == nrows) {
            if (!dimension(value, value_length, key == ncols ? header.columns : header.rows))
                return fail(in, fault, line, header_problem::not_a_dimension, name, value, value_length);
        } else if (key == nodata_value) {
            header.has_nodata = true;
            header.nodata = d;
        }
        if (more_on_line(in)) {
            const std::size_t extra = read_word(in, value);
            return fail(in, fault, line, header_problem::more_on_the_line, name, value, extra);
        }
    }
    const std::uint64_t line = current_line(in);
    if (!seen[ncols] || !seen[nrows])
        return fail(in, fault, line, seen[ncols] ? header_problem::no_nrows : header_problem::no_ncols);
    if (seen[xllcorner] == seen[xllcenter])
        return fail(in, fault, line, seen[xllcorner] ? header_problem::both_x : header_problem::no_x);
    if (seen[yllcorner] == seen[yllcenter])
        return fail(in, fault, line, seen[yllcorner] ? header_problem::both_y : header_problem::no_y);
    if (seen[cellsize] ? (seen[dx] || seen[dy]) : !(seen[dx] && seen[dy]))
        return fail(in, fault, line, seen[cellsize] ? header_problem::both_cellsizes : header_problem::no_cellsize);
    // A read error right after the header is the cells' to report.
    return true;
}
