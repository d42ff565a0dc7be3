// The straightforward way to write this converter, kept as the reference
// point for the benchmark: stdio, one fscanf per number, one fwrite per pixel.
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 1;
    FILE *in = std::fopen(argv[1], "r");
    if (!in)
        return 1;
    FILE *out = std::fopen(argv[2], "wb");
    if (!out)
        return 1;
    unsigned rows = 0, columns = 0, sample = 0;
    if (std::fscanf(in, "%u\t%u\n", &rows, &columns) != 2)
        return 1;
    unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                (unsigned char)columns, (unsigned char)(columns >> 8),
                                (unsigned char)rows, (unsigned char)(rows >> 8), 24, 0x20};
    std::fwrite(header, 1, sizeof header, out);
    unsigned char pixel[3] = {0, 0, 0};
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            if (std::fscanf(in, "%u\t", &sample) != 1) {}
            pixel[1] = (unsigned char)sample;
            pixel[2] = (unsigned char)(sample >> 8);
            std::fwrite(pixel, 1, 3, out);
        }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
