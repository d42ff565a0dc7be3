/*
 * Recognises the DSAA mark without moving past it, then reads the eight numbers after it into a
 * grid_header. Recognition has to succeed first, because the reader steps over the mark unchecked.
 * Only the two counts are stored; the six limits are merely checked.
 */
#include "text/surfer_header.h"

#include "text/header_words.h"
#include "text/sample_reader.h"

namespace {

// The eight numbers after DSAA, by the names Surfer's format gives them.
const char *const surfer_fields[] = {"nx", "ny", "xlo", "xhi", "ylo", "yhi", "zlo", "zhi"};

}  // namespace

bool starts_with_surfer_header(byte_input &in)
{
    static const char mark[] = "dsaa";
    // Asking for one more byte per turn lets a mismatch stop the wait, and testing the count first
    // keeps in.pos[k] within the bytes at hand.
    for (std::size_t k = 0; k < 4; ++k)
        if (look_ahead(in, k + 1) <= k || lower_byte(in.pos[k]) != static_cast<unsigned char>(mark[k]))
            return false;
    return look_ahead(in, 5) == 5 && (in.pos[4] == '\n' || in.pos[4] == '\r');
}

bool read_surfer_header(byte_input &in, grid_header &header, header_fault &fault)
{
    fault.layout = grid_layout::surfer;
    header.layout = grid_layout::surfer;
    header.bottom_up = true;
    header.decimal_comma = false;
    header.star_voids = false;
    header.has_nodata = true;
    parse_decimal_text(surfer_blank, header.nodata);
    in.pos += 4;
    for (const char *field : surfer_fields) {
        skip_whitespace(in);
        // Taken before the word is read, so a fault names the line where the word starts.
        const std::uint64_t line = current_line(in);
        char word[longest_number];
        const std::size_t length = read_word(in, word);
        if (length > longest_number)
            return fail_header(in, fault, line, header_problem::value_too_long, field);
        decimal d;
        if (length == 0 || !parse_decimal_word(word, length, d) || d.special != nonfinite::none)
            return fail_header(in, fault, line, header_problem::needs_value, field, word, length);
        // Compares pointers, not text, which works because field is copied from surfer_fields
        // itself; "10 20" gives 10 columns and 20 rows.
        if (field == surfer_fields[0] || field == surfer_fields[1]) {
            std::uint16_t &count = field == surfer_fields[0] ? header.columns : header.rows;
            if (!dimension(word, length, count))
                return fail_header(in, fault, line, header_problem::not_a_dimension, field, word, length);
        }
    }
    skip_whitespace(in);
    return true;
}
