#include <cstdio>
#include <string_view>

#include "terminal/text_output.h"

void write_text(std::FILE* stream, std::string_view text)
{
    (void)std::fwrite(text.data(), 1, text.size(), stream);
    // A text that stays in a buffer would show after the lines it explains.
    (void)std::fflush(stream);
}
