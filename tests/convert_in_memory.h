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

/// With value_cells, the dimensions are read as plain numbers first, then
/// the cells; their report is left in cells.counted.
template <class Cells>
conversion_result convert_cells_in_memory(const std::string &text, Cells &cells,
                                          std::size_t input_capacity = default_input_capacity,
                                          std::size_t chunk = std::string::npos,
                                          std::size_t output_capacity = default_output_capacity)
{
    conversion_result result;
    memory_source source{reinterpret_cast<const unsigned char *>(text.data()), text.size(), chunk};
    byte_input in;
    init_input(in, fill_from_memory, &source, input_capacity);
    byte_output out;
    init_output(out, append_to_string, &result.image, output_capacity);
    read_dimensions(in, result.rows, result.columns, result.fault);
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
