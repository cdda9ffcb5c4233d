#include "terminal/text_columns.h"

// Our texts are UTF-8 on Windows whatever the C runtime's locale: a
// character is a lead byte and the continuation bytes after it.
std::vector<std::size_t> character_starts(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool continuation = (byte & 0xC0) == 0x80 && !starts.empty() && at - starts.back() < 4 &&
                                  static_cast<unsigned char>(text[starts.back()]) >= 0xC0;
        if (!continuation)
            starts.push_back(at);
    }
    return starts;
}
