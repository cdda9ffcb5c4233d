#pragma once
// Our texts (notes, reasons, usage, reports) to standard error or standard
// output, beside the console's own bytes, which go through term_write as
// they are. On a Windows console the text is shown as Unicode, so that
// accents show whatever code page the board's echo uses; anywhere else it
// goes out as it is (UTF-8 on Windows, the locale's character set on POSIX).

#include <cstdio>
#include <string_view>

// text to stream at once, in one write where the platform allows.
void write_text(std::FILE* stream, std::string_view text);
