// The PNG writer of a build without zlib: every call fails, and the run
// says that this build cannot write PNG images before it touches a file.
#include "image/png_writer.h"

bool png_built_in() { return false; }
bool reserve_png(png_writer &, int, unsigned, cpu_features) { return false; }
bool begin_png(png_writer &, byte_output &, std::uint16_t, std::uint16_t) { return false; }
void add_png_pixels(png_writer &, const unsigned char *, std::size_t) {}
void hand_on_png_rest(png_writer &) {}
void add_png_words(png_writer &, const unsigned char *, std::size_t) {}
bool finish_png(png_writer &, bool) { return false; }
void release_png(png_writer &) {}
