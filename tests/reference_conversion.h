#pragma once
// The reading and writing rules written as plainly as possible, with no
// buffers and no fast path, and with its own way to the fault report: the
// text is first cut into the tokens the run's reads would meet, one per
// read, and the report is then found by looking back over them. The tests
// and the fuzz target hold the real converter to it.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversion.h"

namespace reference {

enum class token_kind { number, sign_alone, stray, end };

struct token {
    token_kind kind = token_kind::end;
    std::uint16_t value = 0;    // for number: modulo 65536
    bool fits = true;           // for number: 0 to 65535 as written
    std::uint64_t line = 1;     // where the read stopped, by line feeds
    unsigned char byte = 0;     // for stray
    unsigned char after = 0;    // for a stray '.': the byte after it, 0 at the end
};

inline bool is_space(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// The tokens that `reads` reads of `input` meet, in order. After a stray
/// byte or the end, every later read meets the same again.
inline std::vector<token> tokens_of(const std::string &input, std::uint64_t reads)
{
    const std::string text = input.substr(0, input.find('\x1A'));
    std::vector<token> out;
    std::size_t at = 0;
    std::uint64_t line = 1;
    while (out.size() < reads) {
        while (at < text.size() && is_space(text[at]))
            line += text[at++] == '\n';
        token t;
        t.line = line;
        const bool signed_number = at < text.size() && (text[at] == '+' || text[at] == '-');
        const bool negative = signed_number && text[at] == '-';
        if (signed_number)
            ++at;
        if (at < text.size() && is_digit(text[at])) {
            std::string digits;
            while (at < text.size() && is_digit(text[at]))
                digits += text[at++];
            unsigned modulo = 0;
            for (char d : digits)
                modulo = (modulo * 10 + unsigned(d - '0')) % 65536;
            const std::size_t first = digits.find_first_not_of('0');
            const std::string significant = first == std::string::npos ? "" : digits.substr(first);
            const bool below_65536 = significant.size() < 5 || (significant.size() == 5 && significant <= "65535");
            t.kind = token_kind::number;
            t.value = std::uint16_t(negative ? (65536 - modulo) % 65536 : modulo);
            t.fits = negative ? significant.empty() : below_65536;
        } else if (signed_number) {
            t.kind = token_kind::sign_alone;
        } else if (at < text.size()) {
            t.kind = token_kind::stray;
            t.byte = static_cast<unsigned char>(text[at]);
            if (t.byte == '.' && at + 1 < text.size())
                t.after = static_cast<unsigned char>(text[at + 1]);
        } else {
            t.kind = token_kind::end;
        }
        if (t.kind == token_kind::stray || t.kind == token_kind::end) {
            // Nothing is consumed: the rest of the reads meet this one.
            while (out.size() < reads)
                out.push_back(t);
        } else {
            out.push_back(t);
        }
    }
    return out;
}

inline fault_kind kind_of(token_kind k)
{
    return k == token_kind::end ? fault_kind::end : k == token_kind::stray ? fault_kind::stray : fault_kind::sign_alone;
}

inline void put16(std::string &s, unsigned v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}

}  // namespace reference

struct conversion_result {
    std::string image;
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    input_fault fault;
    int read_error = 0;  // the input's, where the conversion reads it to its end
};

inline conversion_result reference_convert(const std::string &input)
{
    using namespace reference;
    conversion_result result;
    // The dimensions: the reads stop at the first that finds no number.
    const std::vector<token> head = tokens_of(input, 2);
    std::size_t dimensions = 0;
    while (dimensions < 2 && head[dimensions].kind == token_kind::number)
        ++dimensions;
    if (dimensions > 0)
        result.rows = head[0].value;
    if (dimensions > 1)
        result.columns = head[1].value;
    const std::uint64_t total = std::uint64_t(result.rows) * result.columns;
    const std::vector<token> all = tokens_of(input, dimensions + (dimensions == 2 ? total : 1));

    std::string &img = result.image;
    img = std::string("\0\0\x02\0\0\0\0\0\0\0\0\0", 12);
    put16(img, result.columns);
    put16(img, result.rows);
    img += '\x18';
    img += '\x20';
    std::uint16_t sample = 0;
    for (std::uint64_t k = 0; k < total; ++k) {
        const token &t = all[2 + k];
        if (t.kind == token_kind::number)
            sample = t.value;
        img += '\0';
        img += char(sample & 0xFF);
        img += char(sample >> 8);
    }

    // Looking back: the first token read that was not a clean number.
    input_fault &f = result.fault;
    for (std::uint64_t k = 0; k < all.size() && f.kind == fault_kind::none; ++k) {
        const token &t = all[k];
        const fault_place place = k == 0 ? fault_place::rows : k == 1 ? fault_place::columns : fault_place::samples;
        if (t.kind == token_kind::number && (k >= 2 || t.fits))
            continue;
        f.place = place;
        f.kind = t.kind == token_kind::number ? fault_kind::out_of_range : kind_of(t.kind);
        f.sample = k >= 2 ? k - 1 : 0;
        f.line = t.kind == token_kind::end ? 0 : t.line;
        f.byte = t.byte;
        f.after = t.after;
        f.value = t.kind == token_kind::number ? t.value : 0;
    }
    for (std::uint64_t k = 2; k < all.size() && dimensions == 2; ++k) {
        if (all[k].kind == token_kind::number)
            continue;
        if (f.substituted++ == 0)
            f.first_substituted = k - 1;
    }
    return result;
}
