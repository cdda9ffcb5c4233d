#include "terminal/complaint.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "terminal/text_output.h"

namespace {

const char* program = "mensagens";

}  // namespace

void set_complaint_program(const char* name)
{
    program = name;
}

void complain_line(const char* line)
{
    // One write, so that lines of two threads do not interleave.
    const std::string text = std::string(program) + ": " + printable(line) + "\n";
    write_text(stderr, text);
}

void complain_text(const std::string& line)
{
    complain_line(line.c_str());
}

void complain(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = term_vformat(format, arguments);
    va_end(arguments);
    complain_line(text.c_str());
}

void complain_about(const std::string& subject, const std::string& text)
{
    // The text is ours, and may run over lines (a command to run, indented);
    // the subject is a name from outside.
    const std::string line = std::string(program) + ": " + printable(subject) + ": " + text + "\n";
    write_text(stderr, line);
}
