/*
 * Sends the readers' output to the report's write callback with its context, or straight to the
 * terminal when no callback is set.
 */
#include "upload/message_report.h"

#include <cstdarg>
#include <string>

#include "terminal/terminal.h"

void report_line(const MessageReport& report, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = term_vformat(format, arguments);
    va_end(arguments);
    if (report.write != nullptr)
        report.write(report.context, text.c_str());
    else
        term_write(text.data(), text.size());
}

void report_char(const MessageReport& report, char c)
{
    if (report.write != nullptr) {
        // The callback takes a C string, so the single character gets its own terminator.
        const char text[2] = {c, '\0'};
        report.write(report.context, text);
    } else {
        term_write(&c, 1);
    }
}
