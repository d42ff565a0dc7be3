#include "app/message_sink.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

message_route route = message_route::standard_output;
int message_error = 0;  // errno of the first failed message, or 0
bool error_stream_free = true;

std::FILE *message_stream()
{
    switch (route) {
    case message_route::standard_output: return stdout;
    case message_route::standard_error: return stderr;
    case message_route::none: break;
    }
    return nullptr;
}

// The line being said goes to standard error, beside the messages.
bool aside = false;

std::FILE *line_stream()
{
    if (aside)
        return error_stream_free ? stderr : nullptr;
    return message_stream();
}

// Each message is gathered into one line and handed on whole, so that a
// console can be given the line as text of its own (see write_to_console)
// and a pipe sees one write per line.
char line[2048];
std::size_t line_length = 0;

void emit_line()
{
    std::FILE *stream = line_stream();
    if (stream != nullptr && line_length > 0 && !write_to_console(stream, line, line_length)) {
        if (std::fwrite(line, 1, line_length, stream) != line_length && message_error == 0)
            message_error = errno;
    }
    line_length = 0;
}

// On standard error the messages share the terminal or log with those of
// the other programs of a pipeline, so each line says whose it is. On
// standard output they are this program's alone, and stay as they were.
const char error_line_prefix[] = "quarnel: ";
bool line_begun = false;

void put(char c)
{
    if (!line_begun && (route == message_route::standard_error || aside)) {
        std::memcpy(line + line_length, error_line_prefix, sizeof error_line_prefix - 1);
        line_length += sizeof error_line_prefix - 1;
    }
    line_begun = c != '\n';
    // A longer line goes out in pieces, cut before a character, never inside
    // one: a UTF-8 sequence is at most 4 bytes.
    if (line_length + 4 >= sizeof line && (static_cast<unsigned char>(c) & 0xC0) != 0x80)
        emit_line();
    line[line_length++] = c;
    if (c == '\n') {
        emit_line();
        aside = false;
    }
}

}  // namespace

void route_messages(message_route r, bool standard_error_free)
{
    route = r;
    error_stream_free = standard_error_free;
}

bool messages_shown() { return route != message_route::none; }

void say(const char *text)
{
    while (*text != '\0')
        put(*text++);
}

void tell(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say(text);
}

void say_bytes(const char *text, std::size_t length)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text), *end = p + length; p < end; ++p) {
        if (*p == '\n')
            say("\\n");
        else if (*p == '\t')
            say("\\t");
        else if (*p == '\r')
            say("\\r");
        else if (*p < 0x20 || *p == 0x7F)
            tell("\\x%02x", unsigned(*p));
        else
            put(char(*p));
    }
}

void say_path(const char *path) { say_bytes(path, std::strlen(path)); }

void say_shell_word(const char *path)
{
    // "-" alone is the standard stream, as the command means it.
    if (path[0] == '-' && path[1] != '\0')
        say("./");
    bool plain = true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p != 0; ++p)
        plain = plain && (std::isalnum(*p) || *p >= 0x80 || std::strchr("_./+,:@%=-", *p) != nullptr);
    if (plain) {
        say_path(path);
        return;
    }
    say("'");
    for (const char *p = path; *p != 0; ++p) {
        if (*p == '\'')
            say("'\\''");
        else
            say_bytes(p, 1);
    }
    say("'");
}

void say_aside()
{
    // What was said before it is shown first, so that a terminal that
    // shows both streams shows the lines in their order.
    show_now();
    aside = true;
}

void show_now()
{
    if (std::FILE *stream = message_stream())
        if (std::fflush(stream) != 0 && message_error == 0)
            message_error = errno;
}

int finish_with_status(int status)
{
    std::FILE *stream = message_stream();
    if (stream == nullptr)
        return status;
    errno = 0;
    if (std::fflush(stream) != 0 && message_error == 0)
        message_error = errno;
    if (!std::ferror(stream))
        return status;
    // A reader that went away cannot be told anything, and a terminal or
    // log that is gone has nowhere to show it; with standard output gone,
    // standard error is the only place left to say so.
    if (stream == stdout && message_error != EPIPE && error_stream_free)
        std::fprintf(stderr, "%scould not write to standard output\n", error_line_prefix);
    return 1;
}
