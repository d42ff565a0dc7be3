#pragma once
// Everything the program says, each sentence in one place; where it goes,
// and how names are escaped in it, is message_sink.h's.
#include <cstdint>

#include "convert/conversion.h"
#include "convert/grid_start.h"
#include "decimal/fit.h"
#include "image/image_format.h"
#include "platform/output_file.h"
#include "text/grid_header.h"
#include "text/text_start.h"
#include "text/value_samples.h"
#include "text/xyz_points.h"

void print_usage();
void print_help();
void print_version();
/// The line before the usage that names an option it does not have, or
/// one that came after a path.
void print_unknown_option(const char *option);
void print_late_option(const char *option);
void print_bad_value(const char *option, const char *value);
/// An option given with a format it does not belong to.
void print_misplaced(const char *option, const char *format);
/// An output named as another format's (its `ending`) than the `format`
/// that --format gives it.
void print_name_against_format(const char *output_path, const char *ending, image_format format);
/// A format this build cannot write.
void print_format_not_built(const char *format);
/// A grid with no samples, which a PNG cannot hold.
void print_empty_png(std::uint16_t rows, std::uint16_t columns);
/// A grid that gives its bottom row first, from a pipe (or `compressed`,
/// from gzip), into an image of `format` that must begin with the top row.
void print_rows_from_a_pipe(image_format format, bool compressed);
/// A grid that gives its bottom row first, from a pipe, into an image of
/// `format` that must begin with the top row.
void print_rows_from_a_pipe(image_format format);
/// XYZ points from a pipe or through gzip, which cannot be scanned first.
void print_points_need_a_file();
/// XYZ points that are not a grid.
void print_points_fault(const xyz_fault &fault);
void print_conflicting_options(const char *option, const char *other);
/// An option that writes many files, given standard output.
void print_needs_a_name(const char *option);
void print_fit_needs_a_file();
void print_no_fit(const decimal &lowest, const decimal &highest);
/// The scale and offset a fitted run converts with, as options to paste.
void print_fitted(const decimal &scale, const decimal &offset);
void print_terminal_output();
void print_file_not_found();
void print_output_not_opened();
/// The line on standard error after either of those: the path and the
/// system's words for `error`; nothing when the error is not known.
void print_open_failed(const char *path, int error);
/// The output's new file could not be made beside it, for `error`.
void print_no_new_file(const char *output_path, int error);
/// The output is written in place, as its folder refused its new file.
void print_written_in_place(const char *output_path, int error);
void print_same_file();
void print_out_of_memory();
void print_writing(std::uint16_t rows, std::uint16_t columns);

/// The tiles of one run: `down` rows of `across` tiles, each rows x
/// columns samples.
struct tiling {
    unsigned across = 1, down = 1;
    std::uint16_t rows = 0, columns = 0;
};
void print_writing_tiles(std::uint16_t rows, std::uint16_t columns, const tiling &tiles);
/// A grid that the tiles asked for do not divide, with the nearest sizes
/// that they would.
void print_tiles_do_not_fit(std::uint16_t rows, std::uint16_t columns, unsigned across, unsigned down);
/// A tile that the run cannot replace by a new file, and why; `error` is
/// the error number, where the refusal has one.
void print_tile_refused(const char *tile_path, member_refusal why, int error);
/// A write to the tiles of `output_path` that failed.
void print_tiles_write_failed(const char *output_path, int error);
/// The folders of tiles all in place that could not be flushed to the
/// disk (--sync).
void print_tiles_not_flushed(const char *output_path, int error);
/// A tile's new file that could not be put under its name: those before it
/// were, when `renamed_before`.
void print_tile_not_renamed(const char *tile_path, int error, bool renamed_before);
/// The Writing line of a matrix whose rows are counted as they come, and
/// the count at the end.
void print_writing_rows(std::uint16_t columns);
void print_matrix_rows(std::uint16_t rows, std::uint16_t columns);
/// Why a matrix's start could not be read (a read error is told as one).
void print_bad_matrix(const grid_start &start);
void print_too_many_rows();
/// A matrix whose rows the image needs first, from a pipe.
void print_matrix_needs_a_file();
/// The line after a failure's own that names --matrix, for a text whose
/// first line looks like a matrix's.
void print_matrix_hint();
void print_written(const char *output_path, std::uint64_t bytes);
void print_write_failed(const char *output_path, int error);
void print_read_failed(const char *input_path, int error);
/// The first fault of the text; with `plain_numbers` (no value mode), a
/// decimal's point is named with the options that read decimals.
void print_input_fault(const input_fault &fault, std::uint64_t total_samples, bool plain_numbers);
/// A fault in the grid header; a read error is told as one, naming the input.
void print_header_fault(const header_fault &fault, const char *input_path);
/// The text has no row count, so nothing was written: the fault that stopped
/// the first read.
void print_no_grid(const input_fault &fault);
/// The input is not a text but `kind`, and what to do about it. The input's
/// path is null for standard input.
void print_not_a_text(input_kind kind, const char *input_path, const char *output_path);
/// How many values were clamped, the first of them, an offset that would
/// have fitted them all, when `suggest` (no scale or offset given) and
/// there is one, and the scale and offset `fits`, when there is one.
void print_clamped(const value_report &report, bool suggest, const value_mapping *fits);
void print_voids(std::uint64_t voids);

/// Written tiles: `count` of them, from the file `first` to `last`.
struct tiles_written {
    unsigned count = 0;
    const char *first = nullptr, *last = nullptr;
};

/// The closing report of a run whose streams closed cleanly: the first
/// input fault (of a text read as plain numbers, when `plain_numbers`), the
/// clamping (with the scale and offset `fits`, if not null), and only on a
/// clean run (neither of those) that is not `quiet` the voids and the bytes
/// written (to the tiles, when `tiles` is not null). Returns whether the run
/// was clean.
bool print_closing_report(const input_fault &fault, std::uint64_t total_samples, bool plain_numbers,
                          const value_report &values, bool suggest_offset, const value_mapping *fits, bool quiet,
                          const char *output_path, std::uint64_t bytes, const tiles_written *tiles = nullptr);
