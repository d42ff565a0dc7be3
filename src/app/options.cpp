#include "app/options.h"

#include <cstdio>
#include <cstring>

#include "decimal/value_range.h"

namespace {

bool is(const char *arg, const char *name) { return std::strcmp(arg, name) == 0; }

// The names of the formats, as --format takes them in any letter case and
// as an output's name may end in them after a point.
const struct {
    const char *name;
    image_format format;
} format_names[] = {
    {"tga", image_format::tga},
    {"png", image_format::png},
    {"raw", image_format::raw},
    {"r16", image_format::raw},  // Unreal Engine's name for raw heights
};

// Whether `text` is `lower` in any letter case, whatever the locale.
bool same_in_any_case(const char *text, const char *lower)
{
    for (; *lower != '\0'; ++text, ++lower) {
        const char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
        if (c != *lower)
            return false;
    }
    return *text == '\0';
}

bool parse_image_format(const char *text, image_format &format)
{
    for (const auto &f : format_names) {
        if (same_in_any_case(text, f.name)) {
            format = f.format;
            return true;
        }
    }
    return false;
}

// A whole number from least to most in decimal digits alone, leading zeros
// allowed, with nothing else around it.
bool parse_count(const char *text, unsigned least, unsigned most, unsigned &value)
{
    if (*text == '\0')
        return false;
    unsigned long n = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + unsigned(*p - '0');
        if (n > most)
            return false;
    }
    if (n < least)
        return false;
    value = unsigned(n);
    return true;
}

// A decimal for --offset or --scale: every digit of it, and finite.
bool parse_finite(const char *text, decimal &d)
{
    return parse_decimal_text(text, d) && d.special == nonfinite::none;
}

// LOW:HIGH, two decimals with LOW below HIGH.
bool parse_range(const char *text, decimal &low, decimal &high)
{
    const char *colon = std::strchr(text, ':');
    if (colon == nullptr || colon - text >= 64)
        return false;
    char first[64];
    std::memcpy(first, text, std::size_t(colon - text));
    first[colon - text] = '\0';
    return parse_decimal_text(first, low) && parse_decimal_text(colon + 1, high) &&
           low.special == nonfinite::none && high.special == nonfinite::none && compare_decimals(low, high) < 0;
}

// The settings, one an option, each false on a value it does not take
// (and then it leaves the options as they were, or no matter how: the
// parse ends there).

bool set_quiet(options &o, const char *)
{
    o.quiet = true;
    return true;
}

bool set_format(options &o, const char *value)
{
    if (!parse_image_format(value, o.format))
        return false;
    o.format_given = true;
    return true;
}

bool set_png_level(options &o, const char *value)
{
    unsigned level = 0;
    if (!parse_count(value, 0, 9, level))
        return false;
    o.png_level = int(level);
    o.png_level_given = true;
    return true;
}

bool set_footer(options &o, const char *)
{
    o.footer = true;
    return true;
}

bool set_sync(options &o, const char *)
{
    o.sync = true;
    return true;
}

bool set_threads(options &o, const char *value) { return parse_count(value, 1, most_threads, o.threads); }

bool set_matrix(options &o, const char *)
{
    o.matrix = true;
    return true;
}

bool set_offset(options &o, const char *value)
{
    if (!parse_finite(value, o.offset))
        return false;
    o.offset_given = o.values = true;
    return true;
}

bool set_scale(options &o, const char *value)
{
    if (!parse_finite(value, o.scale))
        return false;
    o.scale_given = o.values = true;
    return true;
}

bool set_nodata(options &o, const char *value)
{
    if (!parse_decimal_text(value, o.void_marker))
        return false;
    o.has_void_marker = o.values = true;
    return true;
}

bool set_void(options &o, const char *value)
{
    unsigned sample = 0;
    if (!parse_count(value, 0, 65535, sample))
        return false;
    o.void_sample = std::uint16_t(sample);
    o.has_void_sample = o.values = true;
    return true;
}

bool set_fit(options &o, const char *)
{
    o.fit = o.values = true;
    return true;
}

bool set_fit_range(options &o, const char *value)
{
    if (!parse_range(value, o.fit_low, o.fit_high))
        return false;
    o.has_fit_range = o.values = true;
    return true;
}

// CxR: two counts from 1 to most_tiles, parted by an x in either case.
bool set_tiles(options &o, const char *value)
{
    const char *x = std::strpbrk(value, "xX");
    if (x == nullptr || x - value >= 8)
        return false;
    char across[8];
    std::memcpy(across, value, std::size_t(x - value));
    across[x - value] = '\0';
    if (!parse_count(across, 1, most_tiles, o.tiles_across) || !parse_count(x + 1, 1, most_tiles, o.tiles_down))
        return false;
    o.tiled = true;
    return true;
}

// The entry that `arg` names, as `-q`, `--name`, or `--name=VALUE` for an
// option that takes a value; `attached` is then where VALUE begins, and
// null otherwise. Null when no entry has that name.
const option_definition *find_option(const char *arg, const char *&attached)
{
    attached = nullptr;
    for (std::size_t k = 0; k < option_count; ++k) {
        const option_definition &d = option_definitions[k];
        if (d.short_name != nullptr && is(arg, d.short_name))
            return &d;
        const std::size_t n = std::strlen(d.name);
        if (std::strncmp(arg, d.name, n) != 0)
            continue;
        if (arg[n] == '\0')
            return &d;
        if (arg[n] == '=' && d.value_name != nullptr) {
            attached = arg + n + 1;
            return &d;
        }
    }
    return nullptr;
}

// A fitted run chooses the scale and the offset itself: one given beside it
// would be overruled without a word.
command conflict_in(const options &o, const char *fit_option)
{
    const char *other = o.fit && o.has_fit_range ? "--fit-range"
                        : o.scale_given        ? "--scale"
                        : o.offset_given       ? "--offset"
                                               : nullptr;
    if (other == nullptr)
        return {command_kind::convert, nullptr, nullptr};
    return {command_kind::conflict, fit_option, other};
}

}  // namespace

const option_definition option_definitions[] = {
    {"--help", "-h", nullptr, option_group::general, "show this help and exit", nullptr, option_role::help, nullptr},
    {"--version", "-V", nullptr, option_group::general, "show the version and exit", nullptr, option_role::version,
     nullptr},
    {"--quiet", "-q", nullptr, option_group::general, "say nothing on success: no progress, no closing line",
     nullptr, option_role::setting, set_quiet},
    {"--format", nullptr, "F", option_group::general,
     "the image: tga, png (16-bit grayscale) or raw (16-bit\n"
     "little-endian words, no header); without it, from the\n"
     "output's name: .png, .raw or .r16, else tga",
     "takes tga, png or raw", option_role::setting, set_format},
    {"--png-level", nullptr, "N", option_group::general, "PNG compression, 0 (none) to 9 (default 1)",
     "takes 0 to 9", option_role::setting, set_png_level},
    {"--footer", nullptr, nullptr, option_group::general, "end a TGA image with the TGA 2.0 footer", nullptr,
     option_role::setting, set_footer},
    {"--sync", nullptr, nullptr, option_group::general,
     "flush the image to the disk before it replaces the\n"
     "output, and the folder after: a power cut then leaves\n"
     "the old output or the new one (slower by the time\n"
     "the disk takes to write the image)",
     nullptr, option_role::setting, set_sync},
    {"--threads", nullptr, "N", option_group::general,
     "convert on N threads, 1 to 64 (default: one per core,\n"
     "at most 8; one for an input file under 4 MiB or in gzip)",
     "takes a count from 1 to 64", option_role::setting, set_threads},
    {"--tiles", nullptr, "CxR", option_group::general,
     "C across by R down tiles that share their edges, each\n"
     "a file: a.png gives a_x0_y0.png, a_x1_y0.png, ...",
     "takes CxR, two counts from 1 to 64 such as 2x2", option_role::setting, set_tiles},
    {"--matrix", nullptr, nullptr, option_group::general,
     "a text with no dimensions: each line is a row, its\n"
     "numbers separated by whitespace, ',' or ';'",
     nullptr, option_role::setting, set_matrix},
    {"--", nullptr, nullptr, option_group::general, "end of options: a path may then begin with '-'", nullptr,
     option_role::end_of_options, nullptr},
    {"--offset", nullptr, "N", option_group::value_mode, "add N to each value (a decimal, default 0)",
     "takes a finite decimal of at most 80 bytes, such as -12.5 or 3e2", option_role::setting, set_offset},
    {"--scale", nullptr, "F", option_group::value_mode,
     "multiply each value by F first (a decimal, default 1);\n"
     "each result is rounded and clamped to 0 to 65535",
     "takes a finite decimal of at most 80 bytes, such as 0.5 or 1e-2", option_role::setting, set_scale},
    {"--nodata", nullptr, "V", option_group::value_mode,
     "the value that marks a void, besides nan (default:\n"
     "the header's NODATA_value, if any)",
     "takes a decimal of at most 80 bytes, nan or inf", option_role::setting, set_nodata},
    {"--void", nullptr, "S", option_group::value_mode, "the sample written for a void (default 0)",
     "takes a sample from 0 to 65535, in digits", option_role::setting, set_void},
    {"--fit", nullptr, nullptr, option_group::value_mode,
     "the scale and offset that spread the grid's own range\n"
     "over the samples; reads the input twice (not a pipe)",
     nullptr, option_role::setting, set_fit},
    {"--fit-range", nullptr, "LOW:HIGH", option_group::value_mode, "the same from this range of values",
     "takes LOW:HIGH, two decimals with LOW below HIGH", option_role::setting, set_fit_range},
};
const std::size_t option_count = sizeof option_definitions / sizeof option_definitions[0];

const option_definition *option_named(const char *name)
{
    for (std::size_t k = 0; k < option_count; ++k)
        if (is(name, option_definitions[k].name))
            return &option_definitions[k];
    return nullptr;
}

command parse_command_line(int argc, char **argv, options &o)
{
    command result;
    const char *paths[2] = {nullptr, nullptr};
    int path_count = 0;
    bool options_over = false;
    const char *late = nullptr;  // the first path past the first that looks like an option
    for (int k = 1; k < argc; ++k) {
        const char *arg = argv[k];
        const bool looks_like_option = arg[0] == '-' && arg[1] != '\0';
        if (options_over || path_count > 0 || !looks_like_option) {
            if (path_count < 2)
                paths[path_count] = arg;
            if (path_count > 0 && !options_over && looks_like_option && late == nullptr)
                late = arg;
            ++path_count;
            continue;
        }
        const char *value = nullptr;
        const option_definition *d = find_option(arg, value);
        if (d == nullptr)
            return {command_kind::unknown_option, arg, nullptr};
        switch (d->role) {
        case option_role::help:
            result.kind = command_kind::help;
            return result;
        case option_role::version:
            result.kind = command_kind::version;
            return result;
        case option_role::end_of_options:
            options_over = true;
            continue;
        case option_role::setting:
            break;
        }
        // `--name VALUE` takes the next argument, whatever it looks like.
        if (d->value_name != nullptr && value == nullptr && k + 1 < argc)
            value = argv[++k];
        if ((d->value_name != nullptr && value == nullptr) || !d->set(o, value))
            return {command_kind::bad_value, d->name, value};
    }
    // A path that looks like an option is taken as a path when there are
    // two (`in.txt -h` writes to a file named -h, as it always has); with
    // more, it is most likely an option given after the paths.
    if (path_count != 2)
        return {late != nullptr ? command_kind::late_option : command_kind::usage, late, nullptr};
    // The output's name chooses the format that --format does not, and one
    // that names another format than --format's is said.
    image_format named = image_format::tga;
    const char *ending = nullptr;
    if (!is_standard_stream(paths[1]) && format_of_name(paths[1], named, ending)) {
        if (!o.format_given)
            o.format = named;
        else if (named != o.format)
            o.contrary_ending = ending;
    }
    // An option that does nothing with the format asked for is a mistake
    // the user should hear of, not one to pass over in silence.
    if (o.footer && o.format != image_format::tga)
        return {command_kind::misplaced, "--footer", "tga"};
    if (o.png_level_given && o.format != image_format::png)
        return {command_kind::misplaced, "--png-level", "png"};
    if (o.fit || o.has_fit_range) {
        const command c = conflict_in(o, o.fit ? "--fit" : "--fit-range");
        if (c.kind == command_kind::conflict)
            return c;
    }
    // One stream cannot be many files.
    if (o.tiled && is_standard_stream(paths[1]))
        return {command_kind::needs_a_name, "--tiles", nullptr};
    o.input_path = paths[0];
    o.output_path = paths[1];
    result.kind = command_kind::convert;
    return result;
}

const char *ending_of(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char *point = std::strrchr(name, '.');
    // A name that is the ending alone (".png") is a hidden file's, with no
    // ending of its own.
    return point == nullptr || point == name ? name + std::strlen(name) : point;
}

bool format_of_name(const char *path, image_format &format, const char *&ending)
{
    const char *point = ending_of(path);
    if (*point != '.' || !parse_image_format(point + 1, format))
        return false;
    ending = point;
    return true;
}

bool tile_name(const char *output_path, unsigned x, unsigned y, char *name, std::size_t room)
{
    const char *ending = ending_of(output_path);
    const int n = std::snprintf(name, room, "%.*s_x%u_y%u%s", int(ending - output_path), output_path, x, y, ending);
    return n > 0 && std::size_t(n) < room;
}

bool in_value_mode(const options &o, const grid_start &start)
{
    return o.values || start.gridded || (start.matrix && start.layout.decimal);
}

value_rules value_rules_from(const options &o, const grid_start &start)
{
    const grid_header &grid = start.grid;
    value_rules r;
    r.decimal_comma = (start.gridded && grid.decimal_comma) || (start.matrix && start.layout.separator == ';');
    r.star_voids = start.gridded && grid.star_voids;
    if (start.matrix)
        r.separator = start.layout.separator;
    r.scale = o.scale;
    r.offset = o.offset;
    // With neither --nodata nor the header's marker, nan marks the voids: a
    // nan cell is a void whatever the marker.
    r.has_void_marker = true;
    if (o.has_void_marker || grid.has_nodata)
        r.void_marker = o.has_void_marker ? o.void_marker : grid.nodata;
    else
        parse_decimal_text("nan", r.void_marker);
    r.void_sample = o.void_sample;
    return r;
}
