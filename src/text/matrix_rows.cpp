/*
 * Fits a chunk counted on its own onto the place before it, replaying only its first mark and
 * first line feed against the rows' rules.
 */
#include "text/matrix_rows.h"

bool join_rows(row_place &into, const row_place &from, const matrix_shape &m, bool apply)
{
    row_place t = into;
    // The chunk begins after whitespace or a separator.
    t.gap = true;
    if (from.first != matrix_mark::nothing) {
        const bool begins_with_cell = from.first == matrix_mark::cell;
        if ((begins_with_cell ? cell_step(t, m) : separator_step(t)) != row_step::ok)
            return false;
        t.on_line += from.head_ended ? from.head_cells : from.on_line;
        t.last = from.head_ended ? from.head_last : from.last;
        // With 5 columns, 3 cells before the chunk and 3 in its head overfill the row.
        if (t.on_line > m.columns)
            return false;
    }
    if (from.head_ended) {
        if (line_feed_step(t, m) != row_step::ok)
            return false;
        // Counts the row this line feed ends, if any, since from.rows leaves it out.
        take_line_feed(t);
        t.rows += from.rows;
        t.on_line = from.on_line;
        t.last = from.last;
    }
    t.gap = true;
    if (apply)
        into = t;
    return true;
}
