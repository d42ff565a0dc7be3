#pragma once
// Runs the real converter on text in memory, with buffers as small as a test
// wants, and collects the image bytes.
#include <string>

#include "common/byte_input.h"
#include "common/byte_output.h"
#include "convert/conversion.h"
#include "memory_source.h"
#include "text/plain_cells.h"
#include "reference_conversion.h"
#include "common/pixel_record.h"
#include "image/tga_writer.h"

/// The TGA header of a grid, as the writer writes it through a small buffer.
inline std::string header_of(std::uint16_t rows, std::uint16_t columns)
{
    std::string image;
    byte_output out;
    init_output(out, append_to_string, &image, 5);
    write_header(out, rows, columns);
    flush_output(out);
    return image;
}

/// Dimensions that a text does not begin with (a matrix's): the text's
/// first byte is then its first cell's.
struct given_grid {
    bool given = false;
    std::uint16_t rows = 0, columns = 0;
};

/// The dimensions into `result`: those given, or read from `in`.
inline void take_dimensions(byte_input &in, const given_grid &grid, conversion_result &result)
{
    if (!grid.given) {
        read_dimensions(in, result.rows, result.columns, result.fault);
        return;
    }
    result.rows = grid.rows;
    result.columns = grid.columns;
}

/// With value_cells, the dimensions are read as plain numbers first, then
/// the cells; their report is left in cells.counted.
template <class Cells>
conversion_result convert_cells_in_memory(const std::string &text, Cells &cells,
                                          std::size_t input_capacity = default_input_capacity,
                                          std::size_t chunk = std::string::npos,
                                          std::size_t output_capacity = default_output_capacity,
                                          const given_grid &grid = {})
{
    conversion_result result;
    memory_source source{reinterpret_cast<const unsigned char *>(text.data()), text.size(), chunk};
    byte_input in;
    init_input(in, fill_from_memory, &source, input_capacity);
    byte_output out;
    init_output(out, append_to_string, &result.image, output_capacity);
    take_dimensions(in, grid, result);
    write_header(out, result.rows, result.columns);
    convert_cells(in, out, result.rows, result.columns, cells, result.fault, nullptr);
    flush_output(out);
    return result;
}

/// Plain cells, their fast path with the kernels of `cpu`.
inline conversion_result convert_in_memory(const std::string &text,
                                           std::size_t input_capacity = default_input_capacity,
                                           std::size_t chunk = std::string::npos,
                                           std::size_t output_capacity = default_output_capacity,
                                           cpu_features cpu = built_in_features())
{
    plain_cells cells;
    cells.cpu = cpu;
    return convert_cells_in_memory(text, cells, input_capacity, chunk, output_capacity);
}
