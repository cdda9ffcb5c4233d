/*
 * Splits text into characters with mbrlen, in whatever LC_CTYPE locale is set at the time.
 */
#include <cwchar>

#include "terminal/text_columns.h"

std::vector<std::size_t> character_starts(std::string_view text)
{
    std::vector<std::size_t> starts;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        const std::size_t length = std::mbrlen(text.data() + at, text.size() - at, &state);
        // A NUL, an invalid sequence or an unfinished one counts as one byte, with the shift state
        // reset.
        if (length == 0 || length > text.size() - at) {
            state = std::mbstate_t{};
            ++at;
        } else {
            at += length;
        }
    }
    return starts;
}
