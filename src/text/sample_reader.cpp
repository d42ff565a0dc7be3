#include "text/sample_reader.h"

void skip_whitespace(byte_input &in)
{
    do {
        while (in.pos < in.end && is_space(*in.pos))
            ++in.pos;
    } while (in.pos == in.end && refill(in));
}

read_result read_number_exact(byte_input &in, std::uint16_t &value, bool &in_range)
{
    skip_whitespace(in);
    if (!has_byte(in))
        return read_result::end;
    bool negative = false;
    if (*in.pos == '+' || *in.pos == '-') {
        negative = *in.pos == '-';
        ++in.pos;  // a sign stays consumed, whatever follows it
        if (!has_byte(in) || !is_digit(*in.pos))
            return read_result::sign_alone;
    } else if (!is_digit(*in.pos)) {
        // Left unread: every later read stops here too, so all the samples
        // from here on repeat the last one stored.
        return read_result::stray;
    }
    // Only the low 16 bits are kept, so a number of any length is exact
    // modulo 65536; `wide` remembers that it did not fit.
    std::uint32_t magnitude = 0;
    bool wide = false;
    do {
        magnitude = magnitude * 10 + unsigned(*in.pos - '0');
        if (magnitude > 0xFFFF) {
            wide = true;
            magnitude &= 0xFFFF;
        }
        ++in.pos;
    } while (has_byte(in) && is_digit(*in.pos));
    in_range = !wide && !(negative && magnitude != 0);
    value = std::uint16_t(negative ? 0x10000 - magnitude : magnitude);
    // The whitespace after the number is left for the next read: skipping it
    // here would wait, on a pipe or a terminal, for input after the last
    // sample.
    return read_result::ok;
}
