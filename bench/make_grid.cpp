// Writes a grid text of N x N random samples to standard output, the same
// bytes on every run. Styles:
//   plain   numbers 0 to 65535, single spaces, LF line ends
//   tabs    tabs between numbers, CR LF line ends
//   signed  leading zeros on some numbers, "+" or "-" on others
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

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "plain") != 0 && std::strcmp(argv[2], "tabs") != 0 &&
                      std::strcmp(argv[2], "signed") != 0)) {
        std::fputs("usage: make_grid N plain|tabs|signed\n", stderr);
        return 2;
    }
    const unsigned long n = std::strtoul(argv[1], nullptr, 10);
    const std::string style = argv[2];
    const char *separator = style == "tabs" ? "\t" : " ";
    const char *line_end = style == "tabs" ? "\r\n" : "\n";
    std::string line;
    std::printf("%lu%s%lu%s", n, separator, n, line_end);
    for (unsigned long r = 0; r < n; ++r) {
        line.clear();
        for (unsigned long c = 0; c < n; ++c) {
            std::uint32_t bits = next_random();
            unsigned value = bits & 0xFFFF;
            if (c > 0)
                line += separator;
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
