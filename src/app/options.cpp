#include "app/options.h"

#include <cstring>

#include "decimal/value_range.h"

namespace {

bool is(const char *arg, const char *name) { return std::strcmp(arg, name) == 0; }

bool parse_image_format(const char *text, image_format &format)
{
    if (is(text, "tga"))
        format = image_format::tga;
    else if (is(text, "png"))
        format = image_format::png;
    else if (is(text, "raw"))
        format = image_format::raw;
    else
        return false;
    return true;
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

// The option at argv[k] that takes a value: `--name VALUE` or
// `--name=VALUE`. Sets `value` and moves k past what it used; false when
// argv[k] is not this option.
bool takes_value(int argc, char **argv, int &k, const char *name, const char *&value)
{
    const char *arg = argv[k];
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0)
        return false;
    if (arg[n] == '=') {
        value = arg + n + 1;
    } else if (arg[n] == '\0') {
        value = k + 1 < argc ? argv[++k] : nullptr;
    } else {
        return false;
    }
    return true;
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

command parse_command_line(int argc, char **argv, options &o)
{
    command result;
    const char *paths[2] = {nullptr, nullptr};
    int path_count = 0;
    bool options_over = false;
    const char *late = nullptr;  // the first path past the first that looks like an option
    for (int k = 1; k < argc; ++k) {
        const char *arg = argv[k];
        const char *value = nullptr;
        const bool looks_like_option = arg[0] == '-' && arg[1] != '\0';
        if (options_over || path_count > 0 || !looks_like_option) {
            if (path_count < 2)
                paths[path_count] = arg;
            if (path_count > 0 && !options_over && looks_like_option && late == nullptr)
                late = arg;
            ++path_count;
        } else if (is(arg, "--")) {
            options_over = true;
        } else if (is(arg, "-h") || is(arg, "--help")) {
            result.kind = command_kind::help;
            return result;
        } else if (is(arg, "-V") || is(arg, "--version")) {
            result.kind = command_kind::version;
            return result;
        } else if (is(arg, "--footer")) {
            o.footer = true;
        } else if (is(arg, "-q") || is(arg, "--quiet")) {
            o.quiet = true;
        } else if (takes_value(argc, argv, k, "--format", value)) {
            if (value == nullptr || !parse_image_format(value, o.format))
                return {command_kind::bad_value, "--format", value};
        } else if (takes_value(argc, argv, k, "--png-level", value)) {
            unsigned level = 0;
            if (value == nullptr || !parse_count(value, 0, 9, level))
                return {command_kind::bad_value, "--png-level", value};
            o.png_level = int(level);
            o.png_level_given = true;
        } else if (takes_value(argc, argv, k, "--threads", value)) {
            if (value == nullptr || !parse_count(value, 1, most_threads, o.threads))
                return {command_kind::bad_value, "--threads", value};
        } else if (takes_value(argc, argv, k, "--offset", value)) {
            if (value == nullptr || !parse_finite(value, o.offset))
                return {command_kind::bad_value, "--offset", value};
            o.offset_given = o.values = true;
        } else if (takes_value(argc, argv, k, "--scale", value)) {
            if (value == nullptr || !parse_finite(value, o.scale))
                return {command_kind::bad_value, "--scale", value};
            o.scale_given = o.values = true;
        } else if (takes_value(argc, argv, k, "--nodata", value)) {
            if (value == nullptr || !parse_decimal_text(value, o.void_marker))
                return {command_kind::bad_value, "--nodata", value};
            o.has_void_marker = o.values = true;
        } else if (takes_value(argc, argv, k, "--void", value)) {
            unsigned sample = 0;
            if (value == nullptr || !parse_count(value, 0, 65535, sample))
                return {command_kind::bad_value, "--void", value};
            o.void_sample = std::uint16_t(sample);
            o.has_void_sample = o.values = true;
        } else if (is(arg, "--fit")) {
            o.fit = o.values = true;
        } else if (takes_value(argc, argv, k, "--fit-range", value)) {
            if (value == nullptr || !parse_range(value, o.fit_low, o.fit_high))
                return {command_kind::bad_value, "--fit-range", value};
            o.has_fit_range = o.values = true;
        } else {
            return {command_kind::unknown_option, arg, nullptr};
        }
    }
    // A path that looks like an option is taken as a path when there are
    // two (`in.txt -h` writes to a file named -h, as it always has); with
    // more, it is most likely an option given after the paths.
    if (path_count != 2)
        return {late != nullptr ? command_kind::late_option : command_kind::usage, late, nullptr};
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
    o.input_path = paths[0];
    o.output_path = paths[1];
    result.kind = command_kind::convert;
    return result;
}

value_rules value_rules_from(const options &o, const grid_header &grid, bool gridded)
{
    value_rules r;
    r.decimal_comma = gridded;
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
