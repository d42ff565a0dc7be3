#pragma once
// The command line: `quarnel [options] <input.txt> <output.tga>`. Options
// come before the paths; `--` ends them, so a path may begin with `-`, and
// a path of `-` alone is standard input or standard output. Parsing only:
// nothing here opens a file or prints. An option given twice takes its last
// value, as scripts that add to a command line expect.
#include <cstddef>
#include <cstdint>

#include "convert/grid_start.h"
#include "decimal/decimal_value.h"
#include "image/image_format.h"
#include "text/value_samples.h"

struct options {
    const char *input_path = nullptr;
    const char *output_path = nullptr;
    bool footer = false;   // --footer: end the image with the TGA 2.0 footer
    bool quiet = false;    // -q, --quiet: only faults, clamps and failures are said
    bool sync = false;     // --sync: the image on the disk before it replaces the output
    // --format tga|png|raw; without it, the output's name chooses (see
    // format_of_name), and a TGA for standard output.
    image_format format = image_format::tga;
    bool format_given = false;
    // The output name's ending, as typed (".png"), when it names another
    // format than --format's; null when it does not.
    const char *contrary_ending = nullptr;
    int png_level = default_png_level;        // --png-level N
    bool png_level_given = false;
    unsigned threads = 0;  // --threads N; 0 when not given: as many as there are cores for
    bool matrix = false;   // --matrix: the text has no dimensions, each line is a row
    // Value mode (see value_samples.h), for any text when one of these is
    // given, and for every text with a grid header.
    bool values = false;
    decimal offset;                 // --offset N, finite
    decimal scale{false, 1, 0, false};  // --scale F, finite
    bool offset_given = false, scale_given = false;
    bool has_void_marker = false;   // --nodata V, nan and inf too
    decimal void_marker;
    bool has_void_sample = false;   // --void S
    std::uint16_t void_sample = 0;
    // --fit: the scale and offset from the values' own range, found by a
    // first pass over the text; --fit-range LOW:HIGH: from this range.
    bool fit = false;
    bool has_fit_range = false;
    decimal fit_low, fit_high;
    // --tiles CxR: the image as C x R tiles that share their edges, each a
    // file of its own named from the output's (see tile_name).
    bool tiled = false;
    unsigned tiles_across = 1, tiles_down = 1;
};

enum class command_kind : std::uint8_t {
    convert,    // the two paths are set
    help,       // -h, --help
    version,    // -V, --version
    usage,           // not exactly two paths
    unknown_option,  // an option this program does not have
    late_option,     // more than two paths, one after the first looking like an option
    bad_value,       // an option's value is missing or not what it takes
    misplaced,       // an option given with a format it does not belong to
    conflict,        // two options that contradict each other
    needs_a_name,    // an option that writes many files, given standard output
};

struct command {
    command_kind kind = command_kind::usage;
    const char *option = nullptr;  // the option as written, for the kinds that name one
    const char *value = nullptr;   // for bad_value: the value, or null if missing;
                                   // for misplaced: the format it belongs to;
                                   // for conflict: the other option
};

/// The most threads --threads takes.
constexpr unsigned most_threads = 64;

enum class option_role : std::uint8_t {
    setting,         // sets a field of the options
    help,            // ends the parse: the help is asked for
    version,         // ends the parse: the version is asked for
    end_of_options,  // what follows is paths
};

/// The help's groups of options, in the help's order.
enum class option_group : std::uint8_t {
    general,
    value_mode,  // the options that map a grid's values onto the samples
};

/// One option, as the parser reads it and the help shows it.
struct option_definition {
    const char *name;          // "--format"
    const char *short_name;    // "-q", or null
    const char *value_name;    // "F" for an option that takes a value, or null
    option_group group;
    const char *help;          // the help's words; each '\n' begins a line under the first
    const char *accepted;      // what a refused value is told the option takes, or null
    option_role role;
    /// For a setting, applies it: `value` is null for one that takes none.
    /// False when the value is not one it takes.
    bool (*set)(options &o, const char *value);
};

/// Every option, in the order the help lists them, each group together.
extern const option_definition option_definitions[];
extern const std::size_t option_count;

/// The entry of the option called `name` ("--format"), or null.
const option_definition *option_named(const char *name);

/// Reads argv into `o`. `-h` and `-V` win over anything after them, as a
/// user asking for help expects.
command parse_command_line(int argc, char **argv, options &o);

/// The format that the ending of an output's name asks for, as image
/// tools take it: `.tga`, `.png`, `.raw` or `.r16`, in any case, after a
/// name of at least one character. Sets `format` and `ending` (where the
/// ending begins); false for any other name.
bool format_of_name(const char *path, image_format &format, const char *&ending);

/// The most tiles --tiles takes across, and down.
constexpr unsigned most_tiles = 64;

/// Where the ending of the last name in `path` begins (its last '.', when
/// that is not the name's first character), or the end of `path` when it
/// has none.
const char *ending_of(const char *path);

/// The name of the tile in column x and row y of tiles, from the output's
/// STEM.EXT: STEM_x{x}_y{y}.EXT (STEM_x{x}_y{y} for a name without an
/// ending). False when it does not fit.
bool tile_name(const char *output_path, unsigned x, unsigned y, char *name, std::size_t room);

/// True when `path` names the standard stream rather than a file.
inline bool is_standard_stream(const char *path) { return path[0] == '-' && path[1] == '\0'; }

/// The rules of value mode for a run: the options, and the header's void
/// marker unless --nodata names another; nan without either. In a text
/// that began with a header, the header says whether a comma may be a
/// cell's decimal point and whether * is a void; in a matrix separated by
/// semicolons a comma may be the decimal point, and the separator ends a
/// cell.
value_rules value_rules_from(const options &o, const grid_start &start);

/// Whether the cells are read in value mode: a value option was given, the
/// grid has a header, or it is a matrix whose first row is not whole
/// numbers.
bool in_value_mode(const options &o, const grid_start &start);
