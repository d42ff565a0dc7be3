#include "convert/grid_start.h"

#include "text/text_start.h"

bool read_grid_start(byte_input &in, grid_start &start)
{
    skip_byte_order_mark(in);
    const grid_layout layout = header_layout(in);
    start.gridded = layout != grid_layout::none;
    if (start.gridded) {
        if (!read_grid_header(in, layout, start.grid, start.bad_header))
            return false;
        start.rows = start.grid.rows;
        start.columns = start.grid.columns;
        return true;
    }
    read_dimensions(in, start.rows, start.columns, start.fault);
    return true;
}
