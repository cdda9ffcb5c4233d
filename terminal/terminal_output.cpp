/*
 * Formats printf-style text into strings of any length and writes it without stdio buffering:
 * messages go to the output descriptor through term_write, and notes go to standard error or to a
 * stream a test sets.
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "terminal/terminal.h"
#include "terminal/text_output.h"

std::string term_vformat(const char* format, va_list arguments)
{
    char small[512];
    va_list again;
    // vsnprintf uses up the va_list, so a copy is kept for a second pass when the text does not
    // fit.
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    std::string text;
    // A 600-character text returns length 600, which does not fit the 512 bytes, so the string is
    // sized and formatted again; a negative length leaves it empty.
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        // Rare: a long file name in a message. The same text as measured
        // above, now with room for all of it and its terminator.
        text.resize(static_cast<std::size_t>(length));
        (void)std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string term_format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = term_vformat(format, arguments);
    va_end(arguments);
    return text;
}

void term_print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = term_vformat(format, arguments);
    va_end(arguments);
    term_write(text.data(), text.size());
}

namespace {

std::FILE* note_stream = nullptr;

}  // namespace

void term_set_note_stream(std::FILE* stream)
{
    note_stream = stream;
}

void term_note(const char* format, ...)
{
    std::FILE* stream = note_stream != nullptr ? note_stream : stderr;
    va_list arguments;
    va_start(arguments, format);
    const std::string text = term_vformat(format, arguments);
    va_end(arguments);
    write_text(stream, text);
}

void term_put_char(char c)
{
    term_write(&c, 1);
}
