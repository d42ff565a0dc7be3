#pragma once
// The names of the output's new file, made the same way on every platform.
#include <cstddef>
#include <cstdint>

/// Room for a path, and for the new file's name made from it.
constexpr std::size_t output_path_room = 4096 + 256;

/// Copies `from` into `to`; false when it does not fit.
bool copy_path(char (&to)[output_path_room], const char *from);

/// The name of the file that is renamed over `target` once the image is
/// whole: `.NAME.XXXXXX.part` in target's folder (which ends at the last of
/// `separators`), so that a listing shows what it is and whose it is. A
/// long NAME is cut, at a character's start, to leave room within the file
/// system's limit. Each call with the same `seed` gives another XXXXXX.
/// Returns 0; ENAMETOOLONG when the name does not fit; or, when target
/// names no file in its folder, what opening it would say: ENOENT for an
/// empty path, EISDIR for one that ends in a separator.
int replacement_name(const char *target, const char *separators, std::uint64_t &seed,
                     char (&name)[output_path_room]);
