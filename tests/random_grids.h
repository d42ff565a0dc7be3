#pragma once
// Random grid texts for the threaded conversions: numbers of every width,
// separators of every kind, and now and then the odd byte, sign, point or
// 0x1A.
#include <random>
#include <string>

// 32-bit draws, as unsigned, so that the arithmetic below needs no casts.
struct random_bits {
    std::mt19937 engine;
    explicit random_bits(unsigned seed) : engine(seed) {}
    unsigned operator()() { return unsigned(engine()); }
};

inline std::string grid_text(random_bits &rng, unsigned rows, unsigned columns, unsigned odd_one_in)
{
    static const char *const separators[] = {" ", "\t", "\n", "\r\n", "  ", "\n\n\n"};
    std::string text = std::to_string(rows) + " " + std::to_string(columns) + "\n";
    for (unsigned k = 0; k < rows * columns + rng() % 3; ++k) {
        unsigned kind = rng() % odd_one_in;
        if (kind == 0)
            text += "-";
        else if (kind == 1)
            text += "+0";
        text += std::to_string(rng() % (kind == 2 ? 100000000u : 65536u));
        if (kind == 3 && rng() % 4 == 0)
            text += "x";
        if (kind == 4 && rng() % 4 == 0)
            text += " - ";
        if (kind == 5 && rng() % 8 == 0)
            text += "\x1A";
        // A decimal's point, and a lone one, which the report tells apart
        // by the byte after it.
        if (kind == 6 && rng() % 4 == 0)
            text += rng() % 2 ? ".5" : ".";
        text += separators[rng() % 6 == 0 ? rng() % 6 : 0];
    }
    return text;
}
