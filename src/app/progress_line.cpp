/*
 * Keeps one line of progress on standard error, redrawn from a thread of its own while the run
 * goes on. The hook stores the latest counts in atomics, and the ticker thread loads them on each
 * redraw, so the working code never waits for the terminal. The lock covers the stop flag, the
 * drawing and the width drawn so far. A caller starts the line, hands out the hook, moves on
 * between passes, and stops the line, which joins the thread and wipes the text.
 */
#include "app/progress_line.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/platform.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::chrono::milliseconds quiet_start{1000};
constexpr std::chrono::milliseconds redraw_every{250};

void count(void *context, std::uint64_t done, std::uint64_t total, std::uint64_t bytes_written)
{
    // The hook carries this pointer, so the line has to outlive each use of the hook.
    progress_line &line = *static_cast<progress_line *>(context);
    line.done.store(done, std::memory_order_relaxed);
    // An expected total replaces the reported one, but gives way once passed: with 1000 expected
    // and 1200 done, the total is 1200, so the share stays within 100%.
    if (line.total_expected)
        total = line.expected > done ? line.expected : done;
    line.total.store(total, std::memory_order_relaxed);
    line.written.store(bytes_written, std::memory_order_relaxed);
}

// Minutes and seconds, the minutes as many as there are.
void format_time(char (&text)[32], const char *before, std::uint64_t seconds, const char *after)
{
    std::snprintf(text, sizeof text, "%s%" PRIu64 ":%02" PRIu64 "%s", before, seconds / 60, seconds % 60, after);
}

void draw(progress_line &line)
{
    // An expected total of 0 counts as unknown, and the text then has no share and no time left.
    const progress_count count{line.done.load(std::memory_order_relaxed),
                               line.total.load(std::memory_order_relaxed),
                               line.written_before.load(std::memory_order_relaxed) +
                                   line.written.load(std::memory_order_relaxed),
                               line.pass.load(std::memory_order_relaxed),
                               line.passes,
                               std::chrono::duration<double>(clock_type::now() - line.start).count(),
                               line.shows_time_left,
                               !line.total_expected || line.expected != 0};
    char text[160];
    const std::size_t width = progress_text(text, sizeof text, count);
    if (width == 0)
        return;
    // Spaces over whatever the last, longer line left behind.
    std::fprintf(stderr, "\r%s%*s", text, int(line.drawn_width > width ? line.drawn_width - width : 0), "");
    std::fflush(stderr);
    if (width > line.drawn_width)
        line.drawn_width = width;
}

void blank(progress_line &line)
{
    if (line.drawn_width == 0)
        return;
    // The second return leaves the cursor at the line's start, so a message printed next begins
    // there.
    std::fprintf(stderr, "\r%*s\r", int(line.drawn_width), "");
    std::fflush(stderr);
    line.drawn_width = 0;
}

void tick(progress_line &line)
{
    std::unique_lock<std::mutex> hold(line.lock);
    // True means the stop came within the first second, and a run that short draws nothing.
    // Waiting releases the lock, which lets the line be cleared or stopped between redraws.
    if (line.stopping.wait_for(hold, quiet_start, [&] { return line.stop; }))
        return;
    do
        draw(line);
    while (!line.stopping.wait_for(hold, redraw_every, [&] { return line.stop; }));
}

}  // namespace

std::size_t progress_text(char *text, std::size_t room, const progress_count &c)
{
    const double rate = double(c.written) / c.seconds;
    // How far the run has come over all its passes, each as long as the
    // others.
    const double whole = double(c.total) * c.passes;
    // On the second of two passes, with 500 of 1000 samples done, come is 1500 of 2000: 75%. After
    // 12 seconds that leaves 12 * 500 / 1500 = 4 seconds.
    const double come = double(c.total) * c.pass + double(c.done);
    char elapsed[32], left[32] = "";
    format_time(elapsed, "", std::uint64_t(c.seconds), "");
    // Samples come at an even pace from a file on disk, so the share done
    // so far tells the share of the time.
    if (c.time_left && come > 0 && come < whole)
        format_time(left, ", ", std::uint64_t(c.seconds * (whole - come) / come), " left");
    // A slow producer would otherwise be shown as 0 MB/s, as if stalled.
    const bool in_megabytes = rate >= 1e6;
    if (!c.total_known) {
        const int n = std::snprintf(text, room, "%" PRIu64 " samples, %.0f %s, %s", c.done,
                                    rate / (in_megabytes ? 1e6 : 1e3), in_megabytes ? "MB/s" : "kB/s", elapsed);
        // Text that does not fit gives 0, and draw then skips that redraw.
        return n > 0 && std::size_t(n) < room ? std::size_t(n) : 0;
    }
    const int n = std::snprintf(text, room, "%s%" PRIu64 " of %" PRIu64 " samples, %u%%, %.0f %s, %s%s",
                                c.passes > 1 && c.pass == 0 ? "reading, " : "", c.done, c.total,
                                unsigned(whole > 0 ? std::uint64_t(come) * 100 / std::uint64_t(whole) : 0),
                                rate / (in_megabytes ? 1e6 : 1e3), in_megabytes ? "MB/s" : "kB/s", elapsed, left);
    return n > 0 && std::size_t(n) < room ? std::size_t(n) : 0;
}

void start_progress_line(progress_line &line, bool allowed, bool input_on_disk, unsigned passes)
{
    line.shows_time_left = input_on_disk;
    line.passes = passes;
    line.start = clock_type::now();
    line.drawn_width = 0;
    line.stop = false;
    line.enabled = false;
    if (!allowed || !standard_error_is_a_terminal())
        return;
    // Without a thread there is no line; the run is the same.
    try {
        // The thread reads the line by reference, so the fields above are set first, and the line
        // must stay in place until stop_progress_line joins the thread.
        line.ticker = std::thread(tick, std::ref(line));
        line.enabled = true;
    } catch (const std::exception &) {
    }
}

progress_hook progress_line_hook(progress_line &line) { return {count, &line}; }

void expect_samples(progress_line &line, std::uint64_t samples)
{
    line.expected = samples;
    line.total_expected = true;
}

void stop_progress_line(progress_line &line)
{
    if (!line.enabled)
        return;
    {
        // Setting the flag under the lock keeps the ticker from missing it between its check and
        // its sleep. The lock is released before the join, since the ticker needs it to wake and
        // return.
        std::lock_guard<std::mutex> hold(line.lock);
        line.stop = true;
    }
    line.stopping.notify_all();
    line.ticker.join();
    line.enabled = false;
    blank(line);
}

void next_progress_pass(progress_line &line)
{
    // Bytes of the finished pass move into the running sum, so the rate covers the whole run
    // although the hook's count starts again.
    line.written_before.fetch_add(line.written.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    line.done.store(0, std::memory_order_relaxed);
    line.pass.fetch_add(1, std::memory_order_relaxed);
}

void clear_progress_line(progress_line &line)
{
    if (!line.enabled)
        return;
    std::lock_guard<std::mutex> hold(line.lock);
    blank(line);
}
