// The gzip input of a build without zlib: nothing is ever inflated, and a
// gzip-compressed input is named as such, with the command that reads it.
#include "convert/gzip_input.h"

bool gzip_built_in() { return false; }
bool reserve_gzip_input(gzip_input &) { return false; }
gzip_input::~gzip_input() = default;
void start_gzip_input(gzip_input &, fill_function, void *, const unsigned char *, std::size_t) {}
std::ptrdiff_t fill_from_gzip(void *, unsigned char *, std::size_t) { return 0; }
