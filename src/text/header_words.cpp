/*
 * Takes header text apart into words, checks them and records faults. read_word and more_on_line
 * both advance in.pos, and read_word crosses line ends, so a caller needing a value on the key's
 * line asks more_on_line first.
 */
#include "text/header_words.h"

#include <cctype>
#include <cstring>

#include "text/sample_reader.h"

unsigned char lower_byte(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }

bool same_word(const char *word, std::size_t length, const char *key)
{
    if (std::strlen(key) != length)
        return false;
    for (std::size_t k = 0; k < length; ++k)
        if (lower_byte(static_cast<unsigned char>(word[k])) != lower_byte(static_cast<unsigned char>(key[k])))
            return false;
    return true;
}

std::size_t read_word(byte_input &in, char (&word)[longest_number], bool colon_ends)
{
    skip_whitespace(in);
    std::size_t n = 0;
    while (has_byte(in) && !is_space(*in.pos)) {
        const unsigned char c = *in.pos++;
        if (n < longest_number)
            word[n] = char(c);
        // Counts on past the buffer, so a result above longest_number tells the caller that the
        // word was cut.
        ++n;
        // With "rows:10" this returns 5 and leaves 10 for the next read.
        if (colon_ends && c == ':')
            break;
    }
    return n;
}

bool more_on_line(byte_input &in)
{
    while (has_byte(in) && *in.pos != '\n' && *in.pos != '\r' && is_space(*in.pos))
        ++in.pos;
    return has_byte(in) && *in.pos != '\n' && *in.pos != '\r';
}

bool dimension(const char *word, std::size_t length, std::uint16_t &value)
{
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < length; ++k) {
        if (!is_digit(static_cast<unsigned char>(word[k])))
            return false;
        v = v * 10 + std::uint32_t(word[k] - '0');
        // Checking after each digit keeps v below 655360, so a long word cannot overflow it; 65536
        // fails at its last digit, while 007 gives 7.
        if (v > 65535)
            return false;
    }
    if (length == 0 || v == 0)
        return false;
    value = std::uint16_t(v);
    return true;
}

bool fail_header(byte_input &in, header_fault &f, std::uint64_t line, header_problem problem, const char *key,
                 const char *word, std::size_t length)
{
    f.line = line;
    f.problem = problem;
    f.key = key;
    f.word_length = length < longest_number ? length : longest_number;
    if (word != nullptr)
        std::memcpy(f.word, word, f.word_length);
    // Replaces the fault set above, and its line becomes that of the reading position.
    if (in.error != 0 || (!has_byte(in) && in.ended_by_mark)) {
        f.problem = in.error != 0 ? header_problem::read_failed : header_problem::end_of_text_byte;
        f.error = in.error;
        f.line = current_line(in);
        f.key = "";
        f.word_length = 0;
    }
    return false;
}
