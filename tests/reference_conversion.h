#pragma once
// The reading and writing rules written as plainly as possible, one byte at a
// time over the whole text, with no buffers and no fast path. The tests and
// the fuzz target hold the real converter to it.
#include <cstdint>
#include <string>

#include "conversion.h"
#include "sample_reader.h"

struct conversion_result {
    std::string image;
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    input_fault fault;
};

namespace reference {

inline bool is_space(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct text_cursor {
    std::string text;  // already cut at the first 0x1A
    std::size_t at = 0;

    std::uint64_t line() const
    {
        std::uint64_t n = 1;
        for (std::size_t k = 0; k < at; ++k)
            n += text[k] == '\n';
        return n;
    }
    void skip_space()
    {
        while (at < text.size() && is_space(text[at]))
            ++at;
    }
    read_result read(std::uint16_t &value, bool &in_range)
    {
        skip_space();
        if (at == text.size())
            return read_result::end;
        bool negative = false;
        if (text[at] == '+' || text[at] == '-') {
            negative = text[at] == '-';
            ++at;
            if (at == text.size() || !is_digit(text[at]))
                return read_result::sign_alone;
        } else if (!is_digit(text[at])) {
            return read_result::stray;
        }
        std::string digits;
        while (at < text.size() && is_digit(text[at]))
            digits += text[at++];
        unsigned modulo = 0;
        for (char d : digits)
            modulo = (modulo * 10 + unsigned(d - '0')) % 65536;
        std::size_t first = digits.find_first_not_of('0');
        std::string significant = first == std::string::npos ? "" : digits.substr(first);
        bool fits = significant.size() < 5 || (significant.size() == 5 && significant <= "65535");
        in_range = fits && !(negative && !significant.empty());
        value = std::uint16_t(negative ? (65536 - modulo) % 65536 : modulo);
        skip_space();
        return read_result::ok;
    }
};

inline void note(input_fault &fault, const text_cursor &c, read_result r, fault_place place, std::uint64_t sample)
{
    if (fault.kind != fault_kind::none)
        return;
    fault.kind = r == read_result::end ? fault_kind::end
                 : r == read_result::stray ? fault_kind::stray
                                           : fault_kind::sign_alone;
    fault.place = place;
    fault.sample = sample;
    if (r != read_result::end)
        fault.line = c.line();
    if (r == read_result::stray)
        fault.byte = static_cast<unsigned char>(c.text[c.at]);
}

inline bool read_dimension(text_cursor &c, std::uint16_t &value, fault_place place, input_fault &fault)
{
    c.skip_space();
    std::uint64_t line = c.line();
    bool in_range = true;
    read_result r = c.read(value, in_range);
    if (r != read_result::ok) {
        note(fault, c, r, place, 0);
        return false;
    }
    if (!in_range && fault.kind == fault_kind::none) {
        fault.kind = fault_kind::out_of_range;
        fault.place = place;
        fault.line = line;
        fault.value = value;
    }
    return true;
}

inline void put16(std::string &s, unsigned v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}

}  // namespace reference

inline conversion_result reference_convert(const std::string &input)
{
    using namespace reference;
    conversion_result result;
    text_cursor c{input.substr(0, input.find('\x1A'))};
    if (read_dimension(c, result.rows, fault_place::rows, result.fault))
        read_dimension(c, result.columns, fault_place::columns, result.fault);
    std::string &img = result.image;
    img = std::string("\0\0\x02\0\0\0\0\0\0\0\0\0", 12);
    put16(img, result.columns);
    put16(img, result.rows);
    img += '\x18';
    img += '\x20';
    std::uint64_t total = std::uint64_t(result.rows) * result.columns;
    std::uint16_t sample = 0;
    for (std::uint64_t k = 0; k < total; ++k) {
        bool in_range;
        read_result r = c.read(sample, in_range);
        if (r != read_result::ok) {
            note(result.fault, c, r, fault_place::samples, k + 1);
            if (result.fault.substituted++ == 0)
                result.fault.first_substituted = k + 1;
        }
        img += '\0';
        img += char(sample & 0xFF);
        img += char(sample >> 8);
    }
    return result;
}
