#pragma once
// Where the program's words go and how they get there; what they say is
// in messages.h. They go to standard output, one line per message, in the
// platform's text form, unless the image itself goes there (see
// route_messages); on standard error each line begins with the program's
// name. Names from the command line and the text are escaped on the way.
#include <cstddef>
#include <cstdint>

enum class message_route : std::uint8_t {
    standard_output,
    standard_error,  // the image goes to standard output
    none,            // the image goes to both: only the exit status speaks
};

/// Where every later message goes; standard output until this is called.
/// `standard_error_free` is false when standard error is where the image
/// goes, so that not even a note of a failed message may go there.
void route_messages(message_route route, bool standard_error_free);

/// True when messages go to standard output or standard error, not nowhere.
bool messages_shown();

/// Adds `text` to the message being said; each '\n' ends a line and hands
/// it on whole.
void say(const char *text);

/// The same for a printf format; the text is cut at 511 bytes.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void tell(const char *format, ...);

/// Bytes of a name or of the text as they stand in a message: control
/// bytes escaped (`\n`, `\t`, `\r`, `\xHH`), so that they cannot end the
/// line early, forge a message of their own or reach the terminal as
/// escape sequences. Other bytes, UTF-8 among them, pass.
void say_bytes(const char *text, std::size_t length);
void say_path(const char *path);

/// A path as a word of a command to paste into a shell: quoted when the
/// shell would split or expand it, escaped as say_bytes does, and kept
/// from reading as an option.
void say_shell_word(const char *path);

/// Says the rest of the line on standard error, after the program's name,
/// wherever the other messages go: a detail for the user beside a line that
/// scripts match on standard output. Nothing of it is said where standard
/// error is where the image goes.
void say_aside();

/// Hands on what has been said so far now rather than at exit.
void show_now();

/// Flushes the messages and returns the exit status: `status`, or 1 when
/// the messages could not be written.
int finish_with_status(int status);
