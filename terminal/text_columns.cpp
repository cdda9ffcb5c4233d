/*
 * Pads texts to a width counted in characters, the count being how many starts character_starts
 * finds.
 */
#include "terminal/text_columns.h"

std::size_t text_columns(std::string_view text)
{
    return character_starts(text).size();
}

std::string padded(std::string_view text, std::size_t width)
{
    const std::size_t used = text_columns(text);
    std::string line(text);
    // A text wider than width gets no spaces rather than an underflowed count.
    line.append(width > used ? width - used : 0, ' ');
    return line;
}

std::string right_aligned(std::string_view text, std::size_t width)
{
    const std::size_t used = text_columns(text);
    std::string line(width > used ? width - used : 0, ' ');
    line.append(text);
    return line;
}
