#pragma once
// Columns of our texts counted in characters, not bytes: a translated title
// or a name with accents takes one column a letter.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where each of text's characters begins, in the character set our texts
// are written in (the locale's on POSIX, UTF-8 on Windows); a byte that
// begins no character stands for one.
std::vector<std::size_t> character_starts(std::string_view text);

std::size_t text_columns(std::string_view text);

// text with spaces after it (padded) or before it (right_aligned) up to width
// characters; a longer text as it is.
std::string padded(std::string_view text, std::size_t width);
std::string right_aligned(std::string_view text, std::size_t width);
