#include "upload/message_report.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "terminal/terminal.h"

void report_line(const MessageReport& report, const char* format, ...)
{
    char small[512];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    std::vector<char> large;
    const char* text = small;
    if (static_cast<std::size_t>(length) >= sizeof small) {
        // Rare: a long file name in a line.
        large.resize(static_cast<std::size_t>(length) + 1);
        (void)std::vsnprintf(large.data(), large.size(), format, again);
        text = large.data();
    }
    va_end(again);
    if (report.write != nullptr)
        report.write(report.context, text);
    else
        term_print("%s", text);
}
