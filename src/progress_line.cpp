/*
 * Draws progress on standard error from a callback. start_progress_line has to run before the hook
 * is called, since draw measures time from the clock it sets. drawn_width then tells draw how much
 * to overwrite, and clear_progress_line whether there is anything to blank.
 */
#include "progress_line.h"

#include <cstdio>
#include <cstring>

#include "file_access.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::chrono::milliseconds quiet_start{1000};
constexpr std::chrono::milliseconds redraw_every{250};

void draw(void *context, std::uint64_t done, std::uint64_t total, std::uint64_t bytes_written)
{
    progress_line &line = *static_cast<progress_line *>(context);
    const clock_type::time_point now = clock_type::now();
    if (now - line.start < quiet_start || now - line.last_drawn < redraw_every)
        return;
    line.last_drawn = now;
    // At least quiet_start has passed by here, so the rate below never divides by zero.
    const double seconds = std::chrono::duration<double>(now - line.start).count();
    char text[128];
    int n = std::snprintf(text, sizeof text, "%llu of %llu samples, %u%%, %.0f MB/s",
                          static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                          unsigned(total != 0 ? done * 100 / total : 100), double(bytes_written) / 1e6 / seconds);
    if (n <= 0)
        return;
    std::size_t width = std::strlen(text);
    // Spaces over whatever the last, longer line left behind.
    std::fprintf(stderr, "\r%s%*s", text, int(line.drawn_width > width ? line.drawn_width - width : 0), "");
    std::fflush(stderr);
    // The width only grows until the line is cleared: after 40 columns, a 37-column text gets
    // three spaces of padding, and clearing still covers all 40.
    if (width > line.drawn_width)
        line.drawn_width = width;
}

}  // namespace

void start_progress_line(progress_line &line, bool allowed)
{
    line.enabled = allowed && standard_error_is_a_terminal();
    line.start = clock_type::now();
    line.last_drawn = line.start;
    line.drawn_width = 0;
}

progress_hook progress_line_hook(progress_line &line) { return {draw, &line}; }

void clear_progress_line(progress_line &line)
{
    if (line.drawn_width == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", int(line.drawn_width), "");
    std::fflush(stderr);
    line.drawn_width = 0;
}
