#pragma once
// How far a long run has come, on standard error when it is a terminal: one
// line, redrawn in place, that never reaches a file or a pipe.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "conversion.h"

struct progress_line {
    bool enabled = false;  // standard error is a terminal
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last_drawn;
    std::size_t drawn_width = 0;  // 0 while nothing is on the terminal
};

/// Starts the clock; draws nothing until the run has lasted a second, and
/// nothing at all unless `allowed` and standard error is a terminal.
void start_progress_line(progress_line &line, bool allowed);

/// The hook that convert_samples calls; context is the progress_line.
progress_hook progress_line_hook(progress_line &line);

/// Blanks the line, if one was drawn, so that the next message starts clean.
void clear_progress_line(progress_line &line);
