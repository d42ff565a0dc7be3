/*
 * Reads the command line in one pass from left to right, where the first help or version option
 * ends it at once. The two paths reach the options only when the whole line is valid.
 */
#include "options.h"

#include <cstring>

namespace {

bool is(const char *arg, const char *name) { return std::strcmp(arg, name) == 0; }

}  // namespace

command parse_command_line(int argc, char **argv, options &o)
{
    command result;
    const char *paths[2] = {nullptr, nullptr};
    int path_count = 0;
    bool options_over = false;
    for (int k = 1; k < argc; ++k) {
        const char *arg = argv[k];
        // After the first path everything counts as a path, so `a b --footer` makes three; a lone
        // `-` is one too.
        if (options_over || path_count > 0 || arg[0] != '-' || arg[1] == '\0') {
            if (path_count < 2)
                paths[path_count] = arg;
            // Counts on past two, so that extra paths fail the check below.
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
        } else {
            return result;  // an unknown option: the usage
        }
    }
    if (path_count != 2)
        return result;
    o.input_path = paths[0];
    o.output_path = paths[1];
    result.kind = command_kind::convert;
    return result;
}
