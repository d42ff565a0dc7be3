#pragma once
// A matrix's rows counted in its file before the conversion, for an image
// that needs its height first: stretches of the file counted on several
// threads, then joined in the file's order.
#include <cstdint>

/// Counts a matrix's rows in the regular file `fd` from `origin` (its
/// matrix_origin) to its end, by the rows' own rules, on `threads`
/// threads (this one among them; as many as can be started). Returns 0,
/// ENOMEM when the memory for it cannot be had, or the error number of a
/// failed read.
int count_matrix_rows(int fd, std::uint64_t origin, unsigned threads, std::uint64_t &rows);
