/*
 * Turns the outcomes of a run into sentences: the help, complaints about options and paths, faults
 * of the input, progress lines and the closing report. Callers pass in what they have already
 * found out, and the functions choose wording, plurals and optional clauses. A sentence is often
 * built from several calls to tell (a printf-style format), say (fixed text) and say_path (names),
 * so the pieces must run in order and the last one brings the line end. Helpers that print part of
 * a line leave that end to their caller. At the close of a run, print_closing_report picks between
 * the fault, clamping, void and success lines and hands back whether the run was clean.
 */
#include "app/messages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/message_sink.h"
#include "app/options.h"
#include "convert/gzip_input.h"
#include "image/tile_writer.h"

namespace {

const char usage_text[] =
    "quarnel <input.txt> <output.tga>\n"
    "Input textfile is integers separated by tabs/spaces\n"
    "starting with number of rows/columns.\n";

// The help's words around the options.
// The help: the usage with today's paths, what the program does, and the
// options, group by group, from their table. The bare usage above is the
// one a wrong command line has always printed, and stays so.
const char help_usage[] =
    "quarnel [options] <input> <output>\n"
    "Converts a text grid into a 16-bit heightmap: a 24-bit TGA (the sample\n"
    "as red x 256 + green), a 16-bit grayscale PNG, or raw little-endian words.\n"
    "The input is whole numbers, rows and columns first, or an ESRI ASCII grid\n"
    "(a DEM: ncols, nrows, ..., then decimal cells), read in value mode;\n"
    "either may be compressed with gzip.\n";
// Indexed by the number of an option's group, so the order here must follow the group enumerators,
// and a new group needs its heading at the matching place. The newline in front of each heading
// leaves a blank line above it.
const char *const group_headings[] = {
    "\nOptions:\n",
    "\nValue mode, for a grid with a header, or for any text with one of these:\n",
};
const char help_after[] =
    "\n"
    "An option given twice takes its last value. A path of '-' is standard\n"
    "input or standard output; the messages then go to standard error.\n";

// An option's lines of the help: its names and value in a column of their
// own, its words from the 19th character on, each further line of them
// under the first.
void print_option_help(const option_definition &d)
{
    // snprintf cuts the joined names at 63 characters and still terminates them, so an overlong
    // table entry loses its tail and cannot overrun the buffer.
    char names[64];
    std::snprintf(names, sizeof names, "%s%s%s%s%s", d.short_name != nullptr ? d.short_name : "",
                  d.short_name != nullptr ? ", " : "", d.name, d.value_name != nullptr ? " " : "",
                  d.value_name != nullptr ? d.value_name : "");
    // Two spaces, a field of 14 and two more make the 18 columns before the words. Names longer
    // than 14 characters are not cut here: they push the first line of words to the right, while
    // the further lines stay at column 19.
    tell("  %-14s  ", names);
    const char *line = d.help;
    // Each pass prints the text up to a newline, then an empty string padded to 18 columns as the
    // indent of the next line. The piece after the last newline, or the whole text when it has
    // none, is left for the call after the loop.
    for (const char *end; (end = std::strchr(line, '\n')) != nullptr; line = end + 1)
        tell("%.*s\n%18s", int(end - line), line, "");
    tell("%s\n", line);
}

// What the samples from `first` to `last` (counted from 1) become.
void print_rest(std::uint64_t first, std::uint64_t last)
{
    // Sample 1 has no earlier value to repeat, so a gap that begins there is told as zeros and a
    // gap that begins later as repeats. This wording is for a range; a single sample gets its own
    // singular form below.
    const char *value = first == 1 ? "are 0" : "repeat the last value";
    if (first == last)
        tell("sample %" PRIu64 " %s", first, first == 1 ? "is 0" : "repeats the last value");
    else
        tell("samples %" PRIu64 " to %" PRIu64 " %s", first, last, value);
}

// Ends a fault line. Only the first fault is named, but later ones may fill
// more samples than it says: then the line says how many in all, so that it
// never understates what did not come from the text.
void end_fault_line(const input_fault &f, std::uint64_t named)
{
    // `named` is how many filled samples the line has already mentioned. A stray byte at sample 5
    // of 10 names 6; if 6 were substituted nothing is added, but a lone sign names 1, and with 3
    // substituted the line goes on with "; 3 samples in all".
    if (f.substituted != named) {
        // When the first substituted sample comes after sample 1, there was a value before each of
        // them to repeat. When it is sample 1 itself, that one is 0 and others may be repeats, so
        // the vaguer wording is the one that holds for all of them.
        const bool all_repeats = f.first_substituted > 1;
        tell("; %" PRIu64 " sample%s in all %s", f.substituted, f.substituted == 1 ? "" : "s",
             all_repeats ? (f.substituted == 1 ? "repeats an earlier value" : "repeat an earlier value")
                         : "did not come from the text");
    }
    say("\n");
}

// A byte that stopped the reader, shown so that it can be found in the file.
void print_byte(unsigned char c)
{
    // Strictly between space and DEL, that is visible ASCII. A space, a tab (byte 0x09) or a byte
    // of a multibyte character would be unreadable between quotes, so those are given in
    // hexadecimal.
    if (c > 0x20 && c < 0x7F)
        tell("'%c'", c);
    else
        tell("byte 0x%02X", unsigned(c));
}

// Every place other than rows is named as the column count. That holds because print_input_fault
// sends faults among the samples elsewhere.
const char *dimension_name(fault_place place) { return place == fault_place::rows ? "row count" : "column count"; }

// Tells a fault met while reading the row or column count. For a missing number the image is
// empty, so there are no filled samples to mention and the line ends at once; an out-of-range
// count is replaced by f.value and the run goes on with it.
void print_dimension_fault(const input_fault &f)
{
    const char *name = dimension_name(f.place);
    switch (f.kind) {
    case fault_kind::end:
        tell("Input ends before the %s; the image is empty\n", name);
        return;
    case fault_kind::stray:
        tell("Line %" PRIu64 ": ", f.line);
        print_byte(f.byte);
        tell(" is not a number; no %s, so the image is empty\n", name);
        return;
    case fault_kind::sign_alone:
        tell("Line %" PRIu64 ": a sign has no digits after it; no %s, so the image is empty\n", f.line, name);
        return;
    case fault_kind::out_of_range:
        tell("Line %" PRIu64 ": the %s is not within 0 to 65535; it is taken as %u", f.line, name,
                    unsigned(f.value));
        // Nothing has been said of filled samples yet, hence 0: if the samples that followed had
        // substitutions too, their full number is added here.
        end_fault_line(f, 0);
        return;
    // These kinds print nothing for a dimension. They are listed without a default, so that a
    // compiler that warns of unhandled enumerators can point here when a kind is added.
    case fault_kind::too_long:
    case fault_kind::mixed_points:
    case fault_kind::ragged:
    case fault_kind::empty_cell:
    case fault_kind::missing_separator:
    case fault_kind::none:
        return;
    }
}

// Whether a fault is a decimal's point where plain numbers were read: a
// point with a digit after it, as in 261.61 or .5, where value mode would
// read on. A comma is never one: without a grid header, value mode takes
// it for a stray byte too.
bool decimal_point_in_plain_text(const input_fault &f, bool plain_numbers)
{
    // The digit test keeps the hint away from a full stop that merely ends something: "12.5"
    // qualifies, while "12." followed by a space does not.
    return plain_numbers && f.kind == fault_kind::stray && f.byte == '.' && f.after >= '0' && f.after <= '9';
}

// Tells a fault among the samples: where it is, what is wrong, what the affected samples become,
// then the total through end_fault_line. Sample numbers count from 1 and the range includes both
// ends. With 100 samples, a fault at 41 and no `through`, the line says 41 to 100 and names 100 -
// 41 + 1 = 60; with `through` 50 it says 41 to 50 and names 10.
void print_sample_fault(const input_fault &f, std::uint64_t total, bool plain_numbers)
{
    // What the fault fills: to the grid's end, or to its row's.
    const std::uint64_t through = f.through != 0 ? f.through : total;
    switch (f.kind) {
    case fault_kind::end:
        tell("Input ends at sample %" PRIu64 " of %" PRIu64 "; ", f.sample, total);
        print_rest(f.sample, through);
        end_fault_line(f, through - f.sample + 1);
        return;
    case fault_kind::stray:
        tell("Line %" PRIu64 ": ", f.line);
        print_byte(f.byte);
        tell(" is not a number; ");
        print_rest(f.sample, through);
        // The hint has to come before end_fault_line, which may still add the total and then ends
        // the line.
        if (decimal_point_in_plain_text(f, plain_numbers))
            say("; --fit or --offset 0 reads decimals");
        end_fault_line(f, through - f.sample + 1);
        return;
    // A lone sign costs only its own sample, so the range is that sample and the count is 1,
    // whatever `through` holds. Samples filled by later faults show up in the total.
    case fault_kind::sign_alone:
        tell("Line %" PRIu64 ": a sign has no digits after it; ", f.line);
        print_rest(f.sample, f.sample);
        end_fault_line(f, 1);
        return;
    case fault_kind::too_long:
        tell("Line %" PRIu64 ": a cell runs on for more than 80 bytes; ", f.line);
        print_rest(f.sample, through);
        end_fault_line(f, through - f.sample + 1);
        return;
    case fault_kind::mixed_points:
        tell("Line %" PRIu64 ": a cell holds both '.' and ','; ", f.line);
        print_rest(f.sample, through);
        end_fault_line(f, through - f.sample + 1);
        return;
    case fault_kind::ragged:
        // A row_cells of 0 stands for a row whose own count is not given; the line then says only
        // that it holds more than the first row.
        if (f.row_cells != 0)
            tell("Line %" PRIu64 ": the row holds %" PRIu64 " number%s, and the first row %" PRIu64 "; ", f.line,
                 f.row_cells, f.row_cells == 1 ? "" : "s", f.columns);
        else
            tell("Line %" PRIu64 ": the row holds more numbers than the first row's %" PRIu64 "; ", f.line, f.columns);
        print_rest(f.sample, through);
        end_fault_line(f, through - f.sample + 1);
        return;
    // Here f.byte is the separator that was met too early, and in missing_separator the one that
    // was expected, so both messages show the separator the text itself uses.
    case fault_kind::empty_cell:
        tell("Line %" PRIu64 ": '%c' with no number before it; ", f.line, f.byte);
        print_rest(f.sample, through);
        end_fault_line(f, through - f.sample + 1);
        return;
    case fault_kind::missing_separator:
        tell("Line %" PRIu64 ": two numbers with no '%c' between them; ", f.line, f.byte);
        print_rest(f.sample, through);
        end_fault_line(f, through - f.sample + 1);
        return;
    // Nothing is printed for these two, not even a line end.
    case fault_kind::out_of_range:
    case fault_kind::none:
        return;
    }
}

// Writes the pair in the form of command-line options, so that the user can paste it into the next
// run. It ends no line, since print_clamped goes on after it and print_fitted adds the line end
// itself.
void tell_scale_and_offset(const decimal &scale, const decimal &offset)
{
    char s[decimal_text_size], o[decimal_text_size];
    format_decimal(scale, s);
    format_decimal(offset, o);
    tell("--scale %s --offset %s", s, o);
}

}  // namespace

void print_usage() { say(usage_text); }

// Walks the option table once and starts a heading whenever the group differs from the entry
// before. The options of a group must therefore stand together in the table, or its heading would
// be printed again.
void print_help()
{
    say(help_usage);
    for (std::size_t k = 0; k < option_count; ++k) {
        const option_definition &d = option_definitions[k];
        if (k == 0 || d.group != option_definitions[k - 1].group)
            say(group_headings[static_cast<unsigned>(d.group)]);
        print_option_help(d);
    }
    say(help_after);
}

// Joined by the compiler as adjacent literals, so QUARNEL_VERSION has to be defined as a quoted
// string.
void print_version() { say("quarnel " QUARNEL_VERSION "\n"); }

// The option is whatever the user typed, so it goes through say_path, which escapes it as it does
// a file name, and never becomes part of a format.
void print_unknown_option(const char *option)
{
    say("Unknown option ");
    say_path(option);
    say("; 'quarnel --help' lists the options\n");
}

void print_late_option(const char *option)
{
    say("Option ");
    say_path(option);
    say(" comes after a path; options go before the paths, as 'quarnel --help' shows\n");
}

// A null value means that the option was the last word, or otherwise had none; it is handled first
// because the rest of the function prints the value.
void print_bad_value(const char *option, const char *value)
{
    if (value == nullptr) {
        tell("Option %s needs a value; 'quarnel --help' lists the options\n", option);
        return;
    }
    tell("Option %s does not take '", option);
    say_path(value);
    say("'\n");
    // Said apart, so that the line above stays what scripts match.
    const option_definition *d = option_named(option);
    // The second line appears only for an option found in the table that describes what it
    // accepts; otherwise the first line stands alone.
    if (d != nullptr && d->accepted != nullptr)
        tell("%s %s\n", option, d->accepted);
}

void print_misplaced(const char *option, const char *format)
{
    tell("Option %s belongs to --format %s only\n", option, format);
}

// Both tables are indexed by the image_format value, so their order must be that of its
// enumerators, and a new format needs an entry in each or the lookup reads past the end.
void print_name_against_format(const char *output_path, const char *ending, image_format format)
{
    static const char *const written[] = {"a TGA image", "a PNG image", "raw samples"};
    static const char *const names[] = {"tga", "png", "raw"};
    say_path(output_path);
    say(" ends in ");
    say_path(ending);
    tell(", but --format %s writes %s\n", names[unsigned(format)], written[unsigned(format)]);
}

void print_format_not_built(const char *format)
{
    tell("This quarnel was built without --format %s\n", format);
}

void print_empty_png(std::uint16_t rows, std::uint16_t columns)
{
    tell("A PNG image needs at least one row and one column, and the grid is %u x %u; nothing was written\n",
         unsigned(rows), unsigned(columns));
}

// Built from three choices: why the top row is needed, why this input cannot give it, and what to
// do instead. Anything but a PNG gets the wording for raw words to a stream. Writing the words to
// a file is offered only there, since a PNG needs its top row first wherever it goes.
void print_rows_from_a_pipe(image_format format, bool compressed)
{
    if (format == image_format::png)
        say("The grid gives its bottom row first, and a PNG begins with its top row: ");
    else
        say("The grid gives its bottom row first, and raw words to a stream begin with its top row: ");
    say(compressed ? "compressed, the rows cannot be read from the last up; give the grid uncompressed, "
                   : "from a pipe, the rows cannot be read from the last up; give the grid as a file, ");
    say(format == image_format::png ? "or write a TGA; nothing was written\n"
                                    : "write the words to a file, or write a TGA; nothing was written\n");
}

void print_points_need_a_file()
{
    say("XYZ points are read twice, first to find the grid's rows and columns, which a pipe or gzip cannot be; "
        "give them as a text file; nothing was written\n");
}

// With no points there is no line to name, so that case returns before the "Line N" prefix. Too
// few numbers and a word that is not a number end their own sentences and return; the cases that
// break out of the switch share the ending in off_grid.
void print_points_fault(const xyz_fault &f)
{
    if (f.problem == xyz_problem::no_points) {
        say("Input holds no XYZ points; nothing was written\n");
        return;
    }
    tell("Line %" PRIu64 ": ", f.line);
    const char *off_grid = "; the points are not on a regular grid, so nothing was written\n";
    switch (f.problem) {
    case xyz_problem::few_numbers:
        tell("XYZ points need %" PRIu64 " numbers a line here; nothing was written\n", f.count);
        return;
    case xyz_problem::not_a_number:
        say("'");
        // The word is passed with its length, as a piece of the input, and not as a terminated
        // string.
        say_bytes(f.word, f.word_length);
        say("' is not a number; nothing was written\n");
        return;
    case xyz_problem::x_not_growing:
        say("x does not grow along the first row");
        break;
    case xyz_problem::x_uneven:
        say("x steps unevenly along the first row");
        break;
    case xyz_problem::x_off_the_grid:
        say("x is not the first row's x at this place");
        break;
    case xyz_problem::more_points:
        tell("a row holds more points than the first row's %" PRIu64, f.count);
        break;
    case xyz_problem::fewer_points:
        tell("the row before this line holds %" PRIu64 " points, fewer than the first row", f.count);
        break;
    case xyz_problem::y_turns:
        say("y turns back");
        break;
    case xyz_problem::y_uneven:
        say("y steps unevenly from row to row");
        break;
    case xyz_problem::too_many_rows:
        say("more than 65535 rows begin by here");
        break;
    case xyz_problem::too_many_points:
        say("more than 65535 points in the first row");
        break;
    case xyz_problem::none:
    case xyz_problem::no_points:
        break;
    }
    say(off_grid);
}

void print_conflicting_options(const char *option, const char *other)
{
    tell("Options %s and %s cannot be given together\n", option, other);
}

void print_needs_a_name(const char *option)
{
    tell("%s writes a file for each tile, which standard output cannot be; name the output, such as land.png\n",
         option);
}

void print_fit_needs_a_file()
{
    say("--fit reads the input twice, which a pipe cannot be; give a file, or --fit-range LOW:HIGH; "
        "nothing was written\n");
}

void print_no_fit(const decimal &lowest, const decimal &highest)
{
    // Each number needs its own buffer, because both texts must still be there when the one
    // sentence is printed.
    char low[decimal_text_size], high[decimal_text_size];
    format_decimal(lowest, low);
    format_decimal(highest, high);
    tell("No scale and offset of up to 18 digits fit the values %s to %s into the samples; nothing was written\n",
         low, high);
}

void print_fitted(const decimal &scale, const decimal &offset)
{
    tell_scale_and_offset(scale, offset);
    say("\n");
}

void print_terminal_output()
{
    say("Standard output is a terminal; send the image to a file or a pipe\n");
}
void print_file_not_found() { say("File not found\n"); }
void print_output_not_opened() { say("Could not open output file\n"); }
void print_same_file() { say("Input and output are the same file; nothing was written\n"); }
void print_out_of_memory() { say("Not enough memory to convert; nothing was written\n"); }

void print_writing(std::uint16_t rows, std::uint16_t columns)
{
    tell("Writing %u x %u samples\n", unsigned(rows), unsigned(columns));
    // Shown now, not at exit: a large grid takes a while.
    show_now();
}

namespace {

// A part of a line with no line end. The order is rows before columns, for the tiles as for the
// samples in each.
void tell_tiling(const tiling &t)
{
    tell("%u row%s of %u tile%s, each %u x %u", t.down, t.down == 1 ? "" : "s", t.across, t.across == 1 ? "" : "s",
         unsigned(t.rows), unsigned(t.columns));
}

// The sizes of tiles near those asked for that would divide a grid of
// `samples`: the tile that is a sample short of its share and the one a
// sample over, or the size that fits.
void nearest_tiles(std::uint16_t samples, unsigned tiles, unsigned &smaller, unsigned &larger)
{
    // Neighbouring tiles share their edge samples, so tiles of n samples cover (n - 1) * tiles +
    // 1. A nonzero extent is the size that divides the grid exactly, and it then stands for both
    // answers.
    const std::uint16_t fits = tile_extent(samples, tiles);
    if (fits != 0) {
        smaller = larger = fits;
        return;
    }
    // Where there is only one of them, it stands for both.
    const unsigned share = (samples - 1u) / tiles + 1;
    // For 1000 samples in 4 tiles the share is 999 / 4 + 1 = 250, which covers 249 * 4 + 1 = 997.
    // For 3 samples in 4 tiles the share is 1, a tile that spans nothing, so 2 is taken instead.
    smaller = share >= 2 ? share : share + 1;
    // One sample more per tile covers share * tiles + 1: in the example 251 covers 1001. Past
    // 65535, the largest grid side, that size is no use: 65535 samples in 4 tiles give a share of
    // 16384, the next size would need 65537, and so 16384 stays.
    larger = share * tiles + 1 <= 65535 ? share + 1 : share;
}

}  // namespace

void print_writing_tiles(std::uint16_t rows, std::uint16_t columns, const tiling &tiles)
{
    tell("Writing %u x %u samples as ", unsigned(rows), unsigned(columns));
    tell_tiling(tiles);
    say("\n");
    show_now();
}

// Says what cannot be cut and offers the nearest sizes, rows and columns worked out apart. A 1000
// x 1000 grid in 4 by 4 is told that tiles of 250 x 250 take 997 x 997 samples, and tiles of 251 x
// 251 take 1001 x 1001.
void print_tiles_do_not_fit(std::uint16_t rows, std::uint16_t columns, unsigned across, unsigned down)
{
    tell("Cannot cut %u x %u samples into %u row%s of %u tile%s that share their edges", unsigned(rows),
         unsigned(columns), down, down == 1 ? "" : "s", across, across == 1 ? "" : "s");
    unsigned row_sizes[2], column_sizes[2];
    nearest_tiles(rows, down, row_sizes[0], row_sizes[1]);
    nearest_tiles(columns, across, column_sizes[0], column_sizes[1]);
    for (unsigned k = 0; k < 2; ++k) {
        // The second offer is dropped only when both directions agree with the first. If just one
        // direction has a single size, that size is repeated beside the other direction's second
        // choice.
        if (k == 1 && row_sizes[1] == row_sizes[0] && column_sizes[1] == column_sizes[0])
            break;
        tell("%stiles of %u x %u take %u x %u samples", k == 0 ? ": " : ", and ", row_sizes[k], column_sizes[k],
             (row_sizes[k] - 1) * down + 1, (column_sizes[k] - 1) * across + 1);
    }
    say("; nothing was written\n");
}

// The reason is put between the tile's name and the common ending. `error` is turned into words
// only for not_opened and no_new_file; the other reasons do not look at it.
void print_tile_refused(const char *tile_path, member_refusal why, int error)
{
    say("Cannot replace the tile ");
    say_path(tile_path);
    switch (why) {
    case member_refusal::none:
        break;
    case member_refusal::not_opened:
        tell(": %s", std::strerror(error));
        break;
    case member_refusal::terminal:
        say(": it is a terminal");
        break;
    case member_refusal::same_as_input:
        say(": it is the input");
        break;
    case member_refusal::not_regular:
        say(": it is no regular file");
        break;
    case member_refusal::other_names:
        say(": it has other names (hard links), which a new file would part from it");
        break;
    case member_refusal::standard_stream:
        say(": it is the standard output or error");
        break;
    case member_refusal::mounted:
        say(": it is mounted on its name");
        break;
    case member_refusal::no_new_file:
        tell(": no new file can be made beside it (%s)", std::strerror(error));
        break;
    }
    say("; nothing was written\n");
}

void print_tiles_write_failed(const char *output_path, int error)
{
    say("Could not write the tiles of ");
    say_path(output_path);
    tell(": %s; every tile is as it was\n", std::strerror(error));
}

void print_tiles_not_flushed(const char *output_path, int error)
{
    say("Could not flush the folder of the tiles of ");
    say_path(output_path);
    tell(" to the disk: %s; every tile is new\n", std::strerror(error));
}

// Tiles are put under their names one after another, so a failure part way leaves a mix of new and
// old ones. renamed_before decides whether the user is told of that mix or that nothing changed.
void print_tile_not_renamed(const char *tile_path, int error, bool renamed_before)
{
    say("Could not put the new tile under ");
    say_path(tile_path);
    tell(": %s; %s\n", std::strerror(error),
         renamed_before ? "the tiles before it are new, it and those after it as they were"
                        : "every tile is as it was");
}

// Only the columns are known when this is printed; print_matrix_rows gives the row count once the
// rows have been read.
void print_writing_rows(std::uint16_t columns)
{
    tell("Writing rows of %u samples\n", unsigned(columns));
    show_now();
}

void print_matrix_rows(std::uint16_t rows, std::uint16_t columns)
{
    tell("The matrix has %u row%s of %u samples\n", unsigned(rows), rows == 1 ? "" : "s", unsigned(columns));
}

// Prints nothing for read_failed, so the caller must report a read error itself, with the path and
// error number that this function does not look at.
void print_bad_matrix(const grid_start &s)
{
    switch (s.bad_matrix) {
    case matrix_problem::none:
    case matrix_problem::read_failed:
        return;
    case matrix_problem::no_numbers:
        say("The text holds no numbers; nothing was written\n");
        return;
    case matrix_problem::too_many_columns:
        tell("Line %" PRIu64 ": the first row holds more than 65535 numbers; nothing was written\n", s.layout.line);
        return;
    case matrix_problem::first_row_too_long:
        // The shift by 10 divides the capacity in bytes by 1024, so the message follows the
        // constant if it is changed.
        tell("Line %" PRIu64 ": the first row is longer than the %u KiB --matrix reads at once from an input "
             "that can be read only once; give the text as a file; nothing was written\n",
             s.layout.line, unsigned(default_input_capacity >> 10));
        return;
    }
}

void print_too_many_rows() { say("The matrix has more than 65535 rows; nothing was written\n"); }

void print_matrix_needs_a_file()
{
    say("--matrix counts the rows before writing a PNG, tiles or a TGA to a pipe, and this input can be read only "
        "once; give the text as a file; nothing was written\n");
}

void print_matrix_hint()
{
    say("Its first line looks like a matrix's row, with no dimensions before it; --matrix reads each line as a "
        "row\n");
}

void print_written(const char *output_path, std::uint64_t bytes)
{
    tell("Wrote %" PRIu64 " bytes to ", bytes);
    say_path(output_path);
    say("\n");
}

void print_write_failed(const char *output_path, int error)
{
    say("Could not write to ");
    say_path(output_path);
    tell(": %s\n", std::strerror(error));
}

// Beside the line that scripts match, on standard output, the user is
// told which path and why, as other tools tell it.
void print_open_failed(const char *path, int error)
{
    // An error number of 0 means the cause is not known, and strerror would then describe a
    // success.
    if (error == 0)
        return;
    // Must come before the first piece, so that the whole line leaves the ordinary message stream
    // and scripts reading that stream still see only the line they match.
    say_aside();
    say_path(path);
    tell(": %s\n", std::strerror(error));
}

void print_no_new_file(const char *output_path, int error)
{
    say("Could not create a new file beside ");
    say_path(output_path);
    tell(": %s; nothing was written\n", std::strerror(error));
}

void print_written_in_place(const char *output_path, int error)
{
    say_path(output_path);
    tell(" is written in place, as its folder takes no new file (%s): a run stopped before the end leaves it "
         "partial\n",
         std::strerror(error));
}

// `error` carries either a system error number or one of the gzip reader's own codes. The latter
// are picked out first, because strerror has words only for the system's; a new gzip code needs a
// case here. The two sets of values must not overlap.
void print_read_failed(const char *input_path, int error)
{
    say("Could not read ");
    say_path(input_path);
    switch (error) {
    case gzip_cut_short:
        say(": the gzip stream is cut short\n");
        return;
    case gzip_damaged:
        say(": the gzip stream is damaged\n");
        return;
    case gzip_trailing:
        say(": bytes that are not gzip follow the gzip stream\n");
        return;
    default:
        tell(": %s\n", std::strerror(error));
        return;
    }
}

// Any place other than the samples is a dimension. The total and plain_numbers matter only for a
// fault among the samples.
void print_input_fault(const input_fault &fault, std::uint64_t total_samples, bool plain_numbers)
{
    if (fault.place == fault_place::samples)
        print_sample_fault(fault, total_samples, plain_numbers);
    else
        print_dimension_fault(fault);
}

namespace {

// A word of the text as it stands in a message, escaped as a path is.
void tell_word(const header_fault &f) { say_bytes(f.word, f.word_length); }

// Finishes "the grid header needs ..." for the problems that print_header_fault leaves to its
// default. The last text is itself a default, so a new problem without a case in either switch
// would be told as a cell size given both ways.
const char *header_requirement(header_problem p)
{
    switch (p) {
    case header_problem::no_x: return "xllcorner or xllcenter";
    case header_problem::both_x: return "xllcorner or xllcenter, not both";
    case header_problem::no_y: return "yllcorner or yllcenter";
    case header_problem::both_y: return "yllcorner or yllcenter, not both";
    case header_problem::no_cellsize: return "cellsize, or dx and dy";
    default: return "cellsize or dx and dy, not both";
    }
}

}  // namespace

// A read error has no line to name and is passed on before the prefix is printed. For the rest,
// the switch adds the middle of a sentence that begins with the line number and ends with the
// common "nothing was written".
void print_header_fault(const header_fault &f, const char *input_path)
{
    if (f.problem == header_problem::read_failed) {
        print_read_failed(input_path, f.error);
        return;
    }
    tell("Line %" PRIu64 ": ", f.line);
    switch (f.problem) {
    case header_problem::not_a_key:
        say("'");
        tell_word(f);
        say(f.layout == grid_layout::grass ? "' is not a key of a GRASS grid header (north:, south:, east:, west:, rows:, cols:, ...)"
                                           : "' is not a key of a grid header (ncols, nrows, xllcorner, ...)");
        break;
    case header_problem::key_too_long:
        tell("a word of more than %u bytes is not a key of a grid header", unsigned(longest_number));
        break;
    case header_problem::given_twice:
        tell("%s is given twice in the grid header", f.key);
        break;
    case header_problem::needs_number:
        tell("%s needs a number after it on the same line", f.key);
        break;
    case header_problem::value_too_long:
        tell("the value of %s runs on for more than %u bytes", f.key, unsigned(longest_number));
        break;
    case header_problem::not_a_dimension:
        tell("%s is '", f.key);
        tell_word(f);
        say("'; it must be a whole number from 1 to 65535, in digits alone");
        break;
    case header_problem::more_on_the_line:
        tell("%s takes one value, but '", f.key);
        tell_word(f);
        say("' follows it on the same line");
        break;
    case header_problem::no_ncols:
    case header_problem::no_nrows:
        tell("the grid header has no %s", f.problem == header_problem::no_ncols ? "ncols" : "nrows");
        break;
    case header_problem::missing_key:
        tell("the grid header has no %s", f.key);
        break;
    case header_problem::needs_value:
        // An empty word means that the text ended where the value was due, so there is nothing to
        // quote.
        if (f.word_length == 0) {
            tell("the Surfer grid header ends before %s", f.key);
        } else {
            tell("the Surfer grid header needs a number for %s, not '", f.key);
            tell_word(f);
            say("'");
        }
        break;
    case header_problem::named_twice:
        say("the header line names '");
        tell_word(f);
        say("''s column twice");
        break;
    case header_problem::named_in_part:
        say("the header line names some of the columns x, y and z, not all");
        break;
    case header_problem::not_a_type:
        tell("%s is '", f.key);
        tell_word(f);
        say("'; it must be int, float or double");
        break;
    case header_problem::end_of_text_byte:
        say("byte 0x1A ends the text inside the grid header");
        break;
    case header_problem::none:
    case header_problem::read_failed:
        break;
    // The problems about corners and cell size arrive here, where only the requirement differs.
    default:
        tell("the grid header needs %s", header_requirement(f.problem));
        break;
    }
    say("; nothing was written\n");
}

// Close to print_dimension_fault, but for a run that stops without writing, so the lines promise
// no empty image. Kinds that do not leave the row count missing print nothing.
void print_no_grid(const input_fault &f)
{
    switch (f.kind) {
    case fault_kind::end:
        say("Input ends before the row count; nothing was written\n");
        return;
    case fault_kind::stray:
        tell("Line %" PRIu64 ": ", f.line);
        print_byte(f.byte);
        say(" is not a number; no row count, so nothing was written\n");
        return;
    case fault_kind::sign_alone:
        tell("Line %" PRIu64 ": a sign has no digits after it; no row count, so nothing was written\n", f.line);
        return;
    case fault_kind::out_of_range:
    case fault_kind::too_long:
    case fault_kind::mixed_points:
    case fault_kind::ragged:
    case fault_kind::empty_cell:
    case fault_kind::missing_separator:
    case fault_kind::none:
        return;
    }
}

// Names what the input is and, where a filter can turn it into text, shows a whole command to try,
// such as "zcat in.gz | quarnel - out.tga". Both paths go through say_shell_word there, as the
// line is meant for a shell.
void print_not_a_text(input_kind kind, const char *input_path, const char *output_path)
{
    struct known {
        const char *what;     // finishes "INPUT ..."
        const char *command;  // a command that makes a text of it, reading a file or, without one, its input
        // Differs from `command` for a zip archive: unzip -p wants the archive as a file, while
        // funzip reads it from standard input.
        const char *command_for_input;
    };
    // Indexed by the input_kind value, so the rows must keep the order of its enumerators. A null
    // command means that there is nothing to pipe from, and the "try" part is left out.
    static const known kinds[] = {
        {"", "", ""},
        {"is compressed with gzip", "zcat", "zcat"},
        {"is a zip archive", "unzip -p", "funzip"},
        {"is compressed with bzip2", "bzcat", "bzcat"},
        {"is compressed with xz", "xzcat", "xzcat"},
        {"is a TIFF image; a text grid can be made with gdal_translate -of AAIGrid", nullptr, nullptr},
        {"is a PNG image; a text grid can be made with gdal_translate -of AAIGrid", nullptr, nullptr},
        {"looks like a TGA image; are the input and the output swapped?", nullptr, nullptr},
        {"is UTF-16 text", "iconv -f UTF-16 -t UTF-8", "iconv -f UTF-16 -t UTF-8"},
    };
    const known &k = kinds[static_cast<unsigned>(kind)];
    if (input_path != nullptr)
        say_path(input_path);
    else
        say("Standard input");
    tell(" %s", k.what);
    if (k.command != nullptr) {
        say("; try: ");
        if (input_path != nullptr) {
            tell("%s ", k.command);
            say_shell_word(input_path);
        } else {
            say(k.command_for_input);
        }
        say(" | quarnel - ");
        say_shell_word(output_path);
    }
    say("\n");
}

// Prints the first clamped value and the counts, then up to two remedies on the same line: an
// offset alone, and a scale with an offset. Either may be missing, and the closing words appear
// only if at least one was named.
void print_clamped(const value_report &r, bool suggest, const value_mapping *fits)
{
    char value[decimal_text_size];
    format_decimal(r.first_clamped, value);
    tell("Line %" PRIu64 ": the value %s is outside 0 to 65535 as a sample; %" PRIu64 " clamped to 0, %" PRIu64
         " to 65535",
         r.first_clamped_line, value, r.below, r.above);
    // An offset that lifts the lowest value to 0, or lowers the highest to
    // 65535, when the other end still fits; none where the values were too
    // far out to be known.
    suggest = suggest && r.lowest > -estimate_limit && r.highest < estimate_limit;
    bool offset_alone = true;
    // Values from -100 to 900 span 1000, so --offset 100 moves them to 0 to 1000. Values from 5000
    // to 70000 get --offset -4465, which moves them to 535 to 65535; the minus sign is in the
    // format and the number printed is the positive 70000 - 65535. With clamping at both ends the
    // span exceeds 65535 and no offset alone can help.
    if (suggest && r.below > 0 && r.above == 0 && r.highest - r.lowest <= 65535)
        tell("; --offset %" PRId64, -r.lowest);
    else if (suggest && r.above > 0 && r.below == 0 && r.highest - r.lowest <= 65535)
        tell("; --offset -%" PRId64, r.highest - 65535);
    else
        offset_alone = false;
    // And a scale with an offset that spreads them over every sample, left
    // out when that scale is 1 and an offset has been named.
    const bool with_scale = fits != nullptr && !(offset_alone && same_value(fits->scale, decimal{false, 1, 0, false}));
    if (with_scale) {
        // Joins the second remedy to the first with "or", or opens the list when there was no
        // first.
        say(offset_alone ? " or " : "; ");
        tell_scale_and_offset(fits->scale, fits->offset);
    }
    if (offset_alone || with_scale)
        say(" would fit every value");
    say("\n");
}

void print_voids(std::uint64_t voids) { tell("%" PRIu64 " void%s written as the void sample\n", voids, voids == 1 ? "" : "s"); }

// Problems come first and make the run unclean: a fault line, a clamping line or both, then false,
// even when `quiet`. A clean run gives true, and prints its voids and byte count unless `quiet`.
bool print_closing_report(const input_fault &fault, std::uint64_t total_samples, bool plain_numbers,
                          const value_report &values, bool suggest_offset, const value_mapping *fits, bool quiet,
                          const char *output_path, std::uint64_t bytes, const tiles_written *tiles)
{
    const bool clamped = values.below + values.above > 0;
    if (fault.kind != fault_kind::none)
        print_input_fault(fault, total_samples, plain_numbers);
    // Clamping changes data: the image is written, but the run is not
    // clean. An unclean run says nothing of voids, so that its last line
    // is what went wrong.
    if (clamped)
        print_clamped(values, suggest_offset, fits);
    if (fault.kind != fault_kind::none || clamped)
        return false;
    // A quiet run that went well says nothing at all, voids included: they
    // are what the user asked for.
    if (quiet)
        return true;
    if (values.voids > 0)
        print_voids(values.voids);
    // Without tiles there is one output to name. With them, the count and total bytes are followed
    // by the first tile's path, and by the last one's only when there is more than one, as "first
    // to last".
    if (tiles == nullptr) {
        print_written(output_path, bytes);
        return true;
    }
    tell("Wrote %u tile%s, %" PRIu64 " bytes in all, ", tiles->count, tiles->count == 1 ? "" : "s", bytes);
    say_path(tiles->first);
    if (tiles->count > 1) {
        say(" to ");
        say_path(tiles->last);
    }
    say("\n");
    return true;
}
