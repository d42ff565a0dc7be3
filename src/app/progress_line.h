#pragma once
// How far a long run has come, on standard error when it is a terminal: one
// line, redrawn in place, that never reaches a file or a pipe. It is drawn
// by a thread of its own on a clock, so that a run waiting on a slow
// producer shows it too; the conversion only leaves its counts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "convert/conversion.h"

struct progress_line {
    bool enabled = false;  // standard error is a terminal and the ticker runs
    bool shows_time_left = false;
    unsigned passes = 1;  // two for --fit: the first reads, the second writes
    std::atomic<unsigned> pass{0};
    std::atomic<std::uint64_t> done{0}, total{0}, written{0};
    std::atomic<std::uint64_t> written_before{0};  // by the passes before this one
    // A run that cannot know its total (a matrix whose rows are counted as
    // they come) shows this instead, never less than what is done; none
    // when 0.
    bool total_expected = false;
    std::uint64_t expected = 0;
    std::chrono::steady_clock::time_point start;
    std::size_t drawn_width = 0;  // 0 while nothing is on the terminal
    std::thread ticker;
    std::mutex lock;
    std::condition_variable stopping;
    bool stop = false;
};

/// Starts the clock and the ticker; draws nothing until the run has lasted
/// a second, and nothing at all unless `allowed` and standard error is a
/// terminal. `input_on_disk` adds the time left: a file on disk is read at
/// the run's own pace, where a pipe's producer may pause or hurry at will.
/// A run of `passes` passes over the text shows how far it has come over
/// all of them.
void start_progress_line(progress_line &line, bool allowed, bool input_on_disk, unsigned passes = 1);

/// The next pass begins: its samples are counted from 0 again.
void next_progress_pass(progress_line &line);

/// The run's total of samples is not known: `samples` are expected (0: no
/// guess), and shown as the total until more are done.
void expect_samples(progress_line &line, std::uint64_t samples);

/// Blanks the line, if one is drawn, so that a message can be written on
/// the terminal mid-run; the ticker draws it again on its next round.
void clear_progress_line(progress_line &line);

/// What the line says: `done` of `total` samples in pass `pass` (from 0) of
/// `passes`, `written` bytes of image made so far over all passes, after
/// `seconds`. Returns the length written into `text`, or 0.
struct progress_count {
    std::uint64_t done, total, written;
    unsigned pass, passes;
    double seconds;
    bool time_left;
    bool total_known = true;  // false: `total` means nothing, and is not shown
};
std::size_t progress_text(char *text, std::size_t room, const progress_count &count);

/// The hook that convert_samples calls; context is the progress_line.
progress_hook progress_line_hook(progress_line &line);

/// Stops the ticker and blanks the line, if one was drawn, so that the next
/// message starts clean.
void stop_progress_line(progress_line &line);
