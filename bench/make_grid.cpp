// Writes a grid text of N x N random samples to standard output, the same
// bytes on every run. Styles:
//   plain   numbers 0 to 65535, single spaces, LF line ends
//   tabs    tabs between numbers, CR LF line ends
//   signed  leading zeros on some numbers, "+" or "-" on others
//   decimal metres with two decimals, -400.00 to 4000.00, for value mode
//   esri    an ESRI ASCII grid: its header, whole metres -400 to 4000, and
//           a block of -9999 voids
//   terrain smooth relief, as a heightmap has it: hills and valleys of
//           many sizes, 0 to about 40000, with a grain of 0 to 2
//   float32 esri's header and voids, heights -500 to 4500 m as 32-bit
//           floats, each written as the shortest text that reads back as
//           the same double (265.47503662109375), as GDAL writes a Float32
//           band
//   float9  the same heights written as %.9g (265.475037), as a DEM tool
//           that prints a float's nine significant digits writes them
//   short   numbers 0 to 99, single spaces, LF line ends
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15ull;

std::uint32_t next_random()
{
    // xorshift64*: fast, and fixed by its seed.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return std::uint32_t((state * 0x2545F4914F6CDD1Dull) >> 32);
}

// A value from 0 to 1 fixed by a lattice point and an octave.
double lattice(long x, long y, unsigned octave)
{
    std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^ octave;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return double(h & 0xFFFFFF) / double(0x1000000);
}

// Octaves of value noise, from lattices a quarter of the grid apart down
// to 4 samples apart, each half as high as the one before.
unsigned relief(unsigned long r, unsigned long c, unsigned long n)
{
    double height = 0, amplitude = 1, total = 0;
    unsigned octave = 0;
    for (unsigned long step = n / 4 > 4 ? n / 4 : 4; step >= 4; step /= 2, amplitude *= 0.5, ++octave) {
        const double x = double(c) / double(step), y = double(r) / double(step);
        const long x0 = long(x), y0 = long(y);
        double fx = x - double(x0), fy = y - double(y0);
        fx = fx * fx * (3 - 2 * fx);
        fy = fy * fy * (3 - 2 * fy);
        const double top = lattice(x0, y0, octave) * (1 - fx) + lattice(x0 + 1, y0, octave) * fx;
        const double bottom = lattice(x0, y0 + 1, octave) * (1 - fx) + lattice(x0 + 1, y0 + 1, octave) * fx;
        height += amplitude * (top * (1 - fy) + bottom * fy);
        total += amplitude;
    }
    return unsigned(height / total * 40000);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *const styles[] = {"plain", "tabs", "signed", "decimal", "esri", "terrain", "float32", "float9", "short"};
    bool known = false;
    for (const char *s : styles)
        known = known || (argc == 3 && std::strcmp(argv[2], s) == 0);
    if (!known) {
        std::fputs("usage: make_grid N plain|tabs|signed|decimal|esri|terrain|float32|float9|short\n", stderr);
        return 2;
    }
    const unsigned long n = std::strtoul(argv[1], nullptr, 10);
    const std::string style = argv[2];
    const char *separator = style == "tabs" ? "\t" : " ";
    const char *line_end = style == "tabs" ? "\r\n" : "\n";
    std::string line;
    const bool floats = style == "float32" || style == "float9";
    const bool gridded = style == "esri" || floats;
    if (gridded)
        std::printf("ncols %lu\nnrows %lu\nxllcorner 500000\nyllcorner 4000000\ncellsize 30\nNODATA_value -9999\n", n,
                    n);
    else
        std::printf("%lu%s%lu%s", n, separator, n, line_end);
    for (unsigned long r = 0; r < n; ++r) {
        line.clear();
        for (unsigned long c = 0; c < n; ++c) {
            std::uint32_t bits = next_random();
            unsigned value = bits & 0xFFFF;
            if (style == "terrain")
                value = relief(r, c, n) + bits % 3;
            if (style == "short")
                value %= 100;
            if (c > 0)
                line += separator;
            if (style == "decimal" || gridded) {
                const long metres = long(bits % 440001) - 40000;  // hundredths
                char text[32];
                if (gridded && r > n / 3 && r < n / 2 && c > n / 4 && c < n / 3) {
                    std::snprintf(text, sizeof text, "-9999");
                } else if (floats) {
                    const float height = -500.0f + 5000.0f * float(bits >> 8) / float(1 << 24);
                    if (style == "float9")
                        std::snprintf(text, sizeof text, "%.9g", double(height));
                    else
                        *std::to_chars(text, text + sizeof text - 1, double(height)).ptr = '\0';
                } else if (style == "esri") {
                    std::snprintf(text, sizeof text, "%ld", metres / 100);
                } else {
                    std::snprintf(text, sizeof text, "%s%ld.%02ld", metres < 0 ? "-" : "", std::labs(metres) / 100,
                                  std::labs(metres) % 100);
                }
                line += text;
                continue;
            }
            if (style == "signed") {
                unsigned kind = (bits >> 16) & 7;
                if (kind == 0)
                    line += "00";
                else if (kind == 1)
                    line += '+';
                else if (kind == 2 && value != 0) {
                    line += '-';
                    value = 65536 - value;  // reads back as the same sample
                }
            }
            line += std::to_string(value);
        }
        line += line_end;
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
