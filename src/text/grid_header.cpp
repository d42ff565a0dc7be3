#include "text/grid_header.h"

#include <cctype>
#include <cstring>

#include "text/header_words.h"
#include "text/sample_reader.h"
#include "text/surfer_header.h"
#include "text/xyz_points.h"

namespace {

// What a key's value is, and what the reader does with it.
enum class value_use : std::uint8_t { columns, rows, coordinate, nodata, type_name, number };

struct header_key {
    const char *name;
    value_use use;
};

// ESRI's keys; the checks after the header name them by their index here.
enum esri_index { ncols, nrows, xllcorner, xllcenter, yllcorner, yllcenter, cellsize, dx, dy, nodata_value };
const header_key esri_keys[] = {
    {"ncols", value_use::columns},        {"nrows", value_use::rows},          {"xllcorner", value_use::coordinate},
    {"xllcenter", value_use::coordinate}, {"yllcorner", value_use::coordinate}, {"yllcenter", value_use::coordinate},
    {"cellsize", value_use::coordinate},  {"dx", value_use::coordinate},        {"dy", value_use::coordinate},
    {"NODATA_value", value_use::nodata},
};

// GRASS's keys, the six that must be there first.
constexpr int grass_required = 6;
const header_key grass_keys[] = {
    {"north:", value_use::coordinate}, {"south:", value_use::coordinate}, {"east:", value_use::coordinate},
    {"west:", value_use::coordinate},  {"rows:", value_use::rows},        {"cols:", value_use::columns},
    {"null:", value_use::nodata},      {"type:", value_use::type_name},   {"multiplier:", value_use::number},
};

struct key_table {
    const header_key *keys;
    int count;
};

key_table keys_of(grid_layout layout)
{
    if (layout == grid_layout::grass)
        return {grass_keys, int(sizeof grass_keys / sizeof grass_keys[0])};
    return {esri_keys, int(sizeof esri_keys / sizeof esri_keys[0])};
}

constexpr int most_keys = 10;

// Whether the next word starts a cell rather than a key: a number (",5"
// too, a comma being a decimal point here), nan or inf in any case, or, in
// a GRASS grid, the void *. No key begins with "na" or "i".
bool at_a_cell(byte_input &in, grid_layout layout)
{
    skip_whitespace(in);
    if (!has_byte(in))
        return true;
    const unsigned char c = *in.pos;
    if (is_digit(c) || c == '-' || c == '+' || c == '.' || c == ',' || lower_byte(c) == 'i')
        return true;
    if (c == '*' && layout == grid_layout::grass)
        return true;
    return lower_byte(c) == 'n' && look_ahead(in, 2) == 2 && lower_byte(in.pos[1]) == 'a';
}

// GRASS writes the edges of a latitude-longitude grid as degrees, minutes
// and seconds with a hemisphere letter: 45:30:15.5N, 120W.
bool degrees_minutes_seconds(const char *word, std::size_t length)
{
    std::size_t k = 0;
    for (int part = 0; part < 3; ++part) {
        const std::size_t digits = k;
        while (k < length && is_digit(static_cast<unsigned char>(word[k])))
            ++k;
        if (k == digits)
            return false;
        if (k == length || word[k] != ':')
            break;
        ++k;
    }
    if (k < length && word[k] == '.') {
        const std::size_t fraction = ++k;
        while (k < length && is_digit(static_cast<unsigned char>(word[k])))
            ++k;
        if (k == fraction)
            return false;
    }
    return k + 1 == length && std::strchr("NSEWnsew", word[k]) != nullptr;
}

bool is_type_name(const char *word, std::size_t length)
{
    return same_word(word, length, "int") || same_word(word, length, "float") || same_word(word, length, "double");
}

// The checks once the keys have been read: which must be there, and which
// may not be there together.
bool complete(byte_input &in, grid_layout layout, const bool (&seen)[most_keys], header_fault &fault)
{
    const std::uint64_t line = current_line(in);
    if (layout == grid_layout::grass) {
        for (int k = 0; k < grass_required; ++k)
            if (!seen[k])
                return fail_header(in, fault, line, header_problem::missing_key, grass_keys[k].name);
        return true;
    }
    if (!seen[ncols] || !seen[nrows])
        return fail_header(in, fault, line, seen[ncols] ? header_problem::no_nrows : header_problem::no_ncols);
    if (seen[xllcorner] == seen[xllcenter])
        return fail_header(in, fault, line, seen[xllcorner] ? header_problem::both_x : header_problem::no_x);
    if (seen[yllcorner] == seen[yllcenter])
        return fail_header(in, fault, line, seen[yllcorner] ? header_problem::both_y : header_problem::no_y);
    if (seen[cellsize] ? (seen[dx] || seen[dy]) : !(seen[dx] && seen[dy]))
        return fail_header(in, fault, line,
                           seen[cellsize] ? header_problem::both_cellsizes : header_problem::no_cellsize);
    return true;
}

// Whether the bytes at in.pos spell `key` in any letter case, followed by
// whitespace unless the key ends in its colon; reads on only while they do.
bool spells_key(byte_input &in, const char *key)
{
    const std::size_t n = std::strlen(key);
    std::size_t k = 0;
    while (k < n && look_ahead(in, k + 1) > k && std::tolower(in.pos[k]) == std::tolower(static_cast<unsigned char>(key[k])))
        ++k;
    if (k < n)
        return false;
    return key[n - 1] == ':' || (look_ahead(in, n + 1) > n && is_space(in.pos[n]));
}

}  // namespace

grid_layout header_layout(byte_input &in, bool lines_at_hand)
{
    // Any key may come first, as the readers of these grids take them in any
    // order; no key can begin a plain text, whose first byte is a digit or a
    // sign. Read on only while the bytes still spell a key, so that a text
    // of numbers from a producer that pauses is never waited for.
    skip_whitespace(in);
    if (starts_with_surfer_header(in))
        return grid_layout::surfer;
    for (const grid_layout layout : {grid_layout::esri, grid_layout::grass}) {
        const key_table table = keys_of(layout);
        for (int k = 0; k < table.count; ++k)
            if (spells_key(in, table.keys[k].name))
                return layout;
    }
    return starts_with_xyz(in, lines_at_hand) ? grid_layout::xyz : grid_layout::none;
}

bool read_grid_header(byte_input &in, grid_layout layout, grid_header &header, header_fault &fault)
{
    if (layout == grid_layout::surfer)
        return read_surfer_header(in, header, fault);
    if (layout == grid_layout::xyz) {
        // The points' own size is found by scanning them (xyz_points.h).
        fault.layout = header.layout = layout;
        header.decimal_comma = header.star_voids = false;
        if (read_xyz_header(in, header.points, fault.word, fault.word_length, fault.line))
            return true;
        fault.problem = fault.word_length > 0 ? header_problem::named_twice : header_problem::named_in_part;
        return false;
    }
    fault.layout = layout;
    header.layout = layout;
    header.star_voids = layout == grid_layout::grass;
    header.decimal_comma = true;
    const key_table table = keys_of(layout);
    const bool colon_ends = layout == grid_layout::grass;
    bool seen[most_keys] = {};
    while (!at_a_cell(in, layout)) {
        const std::uint64_t line = current_line(in);
        char word[longest_number];
        const std::size_t length = read_word(in, word, colon_ends);
        if (length > longest_number)
            return fail_header(in, fault, line, header_problem::key_too_long);
        int key = 0;
        while (key < table.count && !same_word(word, length, table.keys[key].name))
            ++key;
        if (key == table.count)
            return fail_header(in, fault, line, header_problem::not_a_key, "", word, length);
        const char *const name = table.keys[key].name;
        const value_use use = table.keys[key].use;
        if (seen[key])
            return fail_header(in, fault, line, header_problem::given_twice, name);
        seen[key] = true;
        if (!more_on_line(in))
            return fail_header(in, fault, line, header_problem::needs_number, name);
        char value[longest_number];
        const std::size_t value_length = read_word(in, value);
        if (value_length > longest_number)
            return fail_header(in, fault, line, header_problem::value_too_long, name);
        decimal d;
        const bool number = parse_decimal_word(value, value_length, d, true);
        const bool finite = number && d.special == nonfinite::none;
        if (use == value_use::type_name) {
            if (!is_type_name(value, value_length))
                return fail_header(in, fault, line, header_problem::not_a_type, name, value, value_length);
        } else if (use == value_use::nodata && layout == grid_layout::grass && value_length == 1 && value[0] == '*') {
            // The void's own mark, which every * cell is already.
        } else if (!(use == value_use::nodata ? number : finite) &&
                   !(use == value_use::coordinate && layout == grid_layout::grass &&
                     degrees_minutes_seconds(value, value_length))) {
            return fail_header(in, fault, line, header_problem::needs_number, name, value, value_length);
        } else if (use == value_use::columns || use == value_use::rows) {
            if (!dimension(value, value_length, use == value_use::columns ? header.columns : header.rows))
                return fail_header(in, fault, line, header_problem::not_a_dimension, name, value, value_length);
        } else if (use == value_use::nodata) {
            header.has_nodata = true;
            header.nodata = d;
        }
        if (more_on_line(in)) {
            const std::size_t extra = read_word(in, value);
            return fail_header(in, fault, line, header_problem::more_on_the_line, name, value, extra);
        }
    }
    // A read error right after the header is the cells' to report.
    return complete(in, layout, seen, fault);
}
