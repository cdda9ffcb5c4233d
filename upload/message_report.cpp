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
