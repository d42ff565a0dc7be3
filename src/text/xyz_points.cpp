#include "text/xyz_points.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/header_words.h"
#include "text/sample_reader.h"

namespace {

// How far apart two steps, or a point and its place, may be, as a share of
// the step: GDAL's XYZ driver takes 1.001 beside 1 and turns 1.002 down.
constexpr double step_tolerance = 1e-3;

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool begins_with(const char *word, std::size_t length, const char *prefix)
{
    const std::size_t n = std::strlen(prefix);
    return length >= n && same_word(word, n, prefix);
}

// Which column a header word names: 0 for x, 1 for y, 2 for z, or -1.
int column_named(const char *word, std::size_t length)
{
    if (same_word(word, length, "x") || begins_with(word, length, "lon"))
        return 0;
    if (same_word(word, length, "y") || begins_with(word, length, "lat"))
        return 1;
    if (same_word(word, length, "z") || begins_with(word, length, "alt") || same_word(word, length, "height"))
        return 2;
    return -1;
}

// Whether [p, end) holds a point or an exponent.
bool has_point_or_exponent(const unsigned char *p, const unsigned char *end)
{
    for (; p < end; ++p)
        if (*p == '.' || *p == 'e' || *p == 'E')
            return true;
    return false;
}

bool fail(xyz_scan &s, xyz_problem problem, std::uint64_t count = 0, const unsigned char *word = nullptr,
          std::size_t length = 0)
{
    s.fault.line = s.line_feeds + 1;
    s.fault.problem = problem;
    s.fault.count = count;
    s.fault.word_length = length < longest_number ? length : longest_number;
    if (word != nullptr)
        std::memcpy(s.fault.word, word, s.fault.word_length);
    return false;
}

bool far_from(double a, double b, double step) { return std::fabs(a - b) > step_tolerance * std::fabs(step); }

// A number of at most 15 digits and a point, as strtod would read it: the
// digits as an integer, exact in a double, divided by a power of ten that
// is exact too, one correctly rounded division. False for any other word.
bool quick_double(const unsigned char *p, std::size_t length, double &value)
{
    static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const unsigned char *const end = p + length;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    std::uint64_t digits = 0;
    int count = 0, fraction = -1;
    for (; p < end; ++p) {
        if (*p == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (!is_digit(*p) || ++count > 15)
            return false;
        digits = digits * 10 + unsigned(*p - '0');
        if (fraction >= 0)
            ++fraction;
    }
    if (count == 0)
        return false;
    value = double(digits) / powers[fraction > 0 ? fraction : 0];
    if (negative)
        value = -value;
    return true;
}

// The field at hand has ended.
bool end_field(xyz_scan &s)
{
    if (!s.in_field)
        return true;
    s.in_field = false;
    // z is a cell, whose faults are the conversion's, as in any grid.
    const unsigned f = s.field++;
    const xyz_columns &c = s.columns;
    if (f != c.x && f != c.y)
        return true;
    double &value = f == c.x ? s.x : s.y;
    if (quick_double(s.word, s.word_length, value))
        return true;
    decimal d;
    const char *text = reinterpret_cast<const char *>(s.word);
    if (s.word_length > longest_number || !parse_decimal_word(text, s.word_length, d) ||
        d.special != nonfinite::none)
        return fail(s, xyz_problem::not_a_number, 0, s.word, s.word_length);
    s.word[s.word_length] = 0;
    value = std::strtod(text, nullptr);
    return true;
}

// The row at hand has ended.
bool end_row(xyz_scan &s)
{
    if (s.rows == 1)
        s.columns_found = s.points;
    else if (s.points < s.columns_found)
        return fail(s, xyz_problem::fewer_points, s.points);
    return true;
}

// A point, x and y, on the line at hand.
bool take_point(xyz_scan &s)
{
    if (s.rows == 0 || s.y != s.row_y) {
        if (s.rows > 0) {
            if (!end_row(s))
                return false;
            const double step = s.y - s.row_y;
            if (s.rows == 1) {
                s.y_step = step;
                s.bottom_up = step > 0;
            } else if ((step > 0) != (s.y_step > 0)) {
                return fail(s, xyz_problem::y_turns);
            } else if (far_from(step, s.y_step, s.y_step)) {
                return fail(s, xyz_problem::y_uneven);
            }
            if (s.rows == 65535)
                return fail(s, xyz_problem::too_many_rows);
        }
        s.starts[s.rows] = s.line_start;
        s.lines[s.rows] = s.line_feeds;
        ++s.rows;
        s.row_y = s.y;
        s.points = 0;
    }
    if (s.rows == 1) {
        if (s.points == 65535)
            return fail(s, xyz_problem::too_many_points);
        if (s.points > 0) {
            const double step = s.x - s.first_x[s.points - 1];
            if (!(step > 0))
                return fail(s, xyz_problem::x_not_growing);
            if (s.points == 1)
                s.x_step = step;
            else if (far_from(step, s.x_step, s.x_step))
                return fail(s, xyz_problem::x_uneven);
        }
        s.first_x[s.points] = s.x;
    } else if (s.points == s.columns_found) {
        return fail(s, xyz_problem::more_points, s.columns_found);
    } else if (s.x != s.first_x[s.points] && far_from(s.x, s.first_x[s.points], s.x_step)) {
        return fail(s, xyz_problem::x_off_the_grid);
    }
    ++s.points;
    return true;
}

// The line at hand has ended at `offset`, its line end if it has one.
bool end_line(xyz_scan &s, std::uint64_t offset, bool line_end)
{
    if (!end_field(s))
        return false;
    const unsigned numbers = s.field;
    s.field = 0;
    if (numbers > 0) {
        if (numbers < s.columns.count)
            return fail(s, xyz_problem::few_numbers, s.columns.count);
        if (!take_point(s))
            return false;
        s.end = offset + (line_end ? 1 : 0);
    }
    s.line_start = offset + 1;
    return true;
}

}  // namespace

namespace {

// Reads a line of three numbers between spaces or tabs from p: false for
// anything else. `second` and `first` are the first two, as decimals.
bool three_numbers(const unsigned char *&p, const unsigned char *end, decimal &first, decimal &second)
{
    decimal third;
    decimal *const numbers[] = {&first, &second, &third};
    for (decimal *number : numbers) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        const std::size_t n = parse_decimal(p, end, *number);
        if (n == 0 || p + n == end || !is_space(p[n]))
            return false;
        p += n;
    }
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
        ++p;
    if (p == end || *p != '\n')
        return false;
    ++p;
    return true;
}

// Two lines of three numbers, the same second and another first.
bool two_points_of_a_row(const unsigned char *p, const unsigned char *end)
{
    decimal x1, y1, x2, y2;
    return three_numbers(p, end, x1, y1) && three_numbers(p, end, x2, y2) && same_value(y1, y2) &&
           !same_value(x1, x2);
}

}  // namespace

namespace {

// Where the run of bytes from in.pos[k] on that `keep` takes ends, looked
// at one byte at a time, so that nothing is waited for past the first byte
// it does not take; at most input_lookahead_max bytes from in.pos.
template <class Keep>
std::size_t run_end(byte_input &in, std::size_t k, Keep keep)
{
    while (k < input_lookahead_max && look_ahead(in, k + 1) > k && keep(in.pos[k]))
        ++k;
    return k;
}

bool number_byte(unsigned char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }
bool blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Whether the number in.pos[from, to) reads whole, and has a point or an
// exponent.
bool number_at(const byte_input &in, std::size_t from, std::size_t to, bool &decimal_point)
{
    decimal ignored;
    const unsigned char *const p = in.pos + from, *const end = in.pos + to;
    decimal_point = has_point_or_exponent(p, end);
    return to > from && parse_decimal(p, end, ignored) == to - from;
}

bool field_comma(unsigned char c) { return c == ',' || c == ';'; }

}  // namespace

bool starts_with_xyz(byte_input &in, bool lines_at_hand)
{
    skip_whitespace(in);
    if (!has_byte(in))
        return false;
    if (is_letter(*in.pos)) {
        const std::size_t n = run_end(in, 0, [](unsigned char c) { return !separates_fields(c) && !is_space(c); });
        return n < input_lookahead_max && column_named(reinterpret_cast<const char *>(in.pos), n) >= 0;
    }
    // x, y and the start of a third number on the line, with a point or
    // an exponent in x or y, or commas between them: a plain text's first
    // two numbers are its dimensions, whole, and a grid's first line may
    // hold them alone ("2.5 3" stays a plain text's fault).
    bool x_point = false, y_point = false;
    const std::size_t x_end = run_end(in, 0, number_byte);
    if (!number_at(in, 0, x_end, x_point))
        return false;
    const std::size_t after_x = run_end(in, x_end, blank);
    const bool commas = after_x < input_lookahead_max && look_ahead(in, after_x + 1) > after_x &&
                        field_comma(in.pos[after_x]);
    const std::size_t y_start = commas ? run_end(in, after_x + 1, blank) : after_x;
    if (y_start == x_end)
        return false;
    const std::size_t y_end = run_end(in, y_start, number_byte);
    if (!number_at(in, y_start, y_end, y_point))
        return false;
    std::size_t z_start = run_end(in, y_end, blank);
    if (commas) {
        if (z_start >= input_lookahead_max || look_ahead(in, z_start + 1) <= z_start || !field_comma(in.pos[z_start]))
            return false;
        z_start = run_end(in, z_start + 1, blank);
    }
    if (z_start == y_end || z_start >= input_lookahead_max || look_ahead(in, z_start + 1) <= z_start ||
        !(number_byte(in.pos[z_start]) || is_letter(in.pos[z_start])))
        return false;
    if (commas || x_point || y_point)
        return true;
    // The lines at hand, as far as a few lines of points can reach.
    constexpr std::ptrdiff_t most_looked_at = 4096;
    const unsigned char *const p = in.pos;
    return lines_at_hand && two_points_of_a_row(p, in.end - p > most_looked_at ? p + most_looked_at : in.end);
}

bool read_xyz_header(byte_input &in, xyz_columns &columns, char (&word)[longest_number], std::size_t &word_length,
                     std::uint64_t &line)
{
    columns = xyz_columns{};
    skip_whitespace(in);
    if (!has_byte(in) || !is_letter(*in.pos))
        return true;
    line = current_line(in);
    int found[3] = {-1, -1, -1};
    for (int k = 0; has_byte(in) && !ends_line(*in.pos); ++k) {
        std::size_t n = 0;
        while (has_byte(in) && !separates_fields(*in.pos) && !is_space(*in.pos)) {
            if (n < longest_number)
                word[n] = char(*in.pos);
            ++n;
            ++in.pos;
        }
        word_length = n < longest_number ? n : longest_number;
        const int c = column_named(word, word_length);
        if (c >= 0 && found[c] < 0 && k < 255)
            found[c] = k;
        else if (c >= 0)
            return false;
        while (has_byte(in) && separates_fields(*in.pos))
            ++in.pos;
    }
    word_length = 0;
    if (found[0] < 0 && found[1] < 0 && found[2] < 0)
        return true;  // names of its own: the first three columns, as GDAL takes them
    if (found[0] < 0 || found[1] < 0 || found[2] < 0)
        return false;
    columns.x = std::uint8_t(found[0]);
    columns.y = std::uint8_t(found[1]);
    columns.z = std::uint8_t(found[2]);
    columns.count = std::uint8_t(std::max(found[0], std::max(found[1], found[2])) + 1);
    return true;
}

bool scan_xyz(xyz_scan &s, const unsigned char *p, const unsigned char *end, std::uint64_t offset)
{
    const unsigned char *const first = p;
    for (; p < end; ++p) {
        const unsigned char c = *p;
        const std::uint64_t at = offset + std::uint64_t(p - first);
        if (c == end_of_text) {
            end_xyz_scan(s, at);
            return false;
        }
        if (ends_line(c)) {
            if (!end_line(s, at, true))
                return false;
            s.line_feeds += c == '\n';
            continue;
        }
        if (separates_fields(c) || is_space(c)) {
            if (!end_field(s))
                return false;
            continue;
        }
        if (!s.in_field) {
            s.in_field = true;
            s.word_length = 0;
        }
        if (s.word_length < longest_number)
            s.word[s.word_length] = c;
        ++s.word_length;
    }
    return true;
}

bool end_xyz_scan(xyz_scan &s, std::uint64_t offset)
{
    if (s.fault.problem != xyz_problem::none)
        return false;
    if (!end_line(s, offset, false))
        return false;
    if (s.rows == 0)
        return fail(s, xyz_problem::no_points);
    // The last row's count, at the line after it.
    return end_row(s);
}

read_result xyz_cells::read(byte_input &in, std::uint16_t &sample, unsigned char &stray_byte)
{
    while (has_byte(in) && (is_space(*in.pos) || separates_fields(*in.pos)))
        ++in.pos;
    if (!has_byte(in))
        return read_result::end;
    for (unsigned f = 0; f < columns.count; ++f) {
        while (f > 0 && has_byte(in) && separates_fields(*in.pos))
            ++in.pos;
        if (f == columns.z) {
            const read_result r = value_cells::read(in, sample, stray_byte);
            if (r != read_result::ok)
                return r;
        } else {
            while (has_byte(in) && !separates_fields(*in.pos) && !is_space(*in.pos))
                ++in.pos;
        }
    }
    while (has_byte(in) && !ends_line(*in.pos))
        ++in.pos;
    return read_result::ok;
}
