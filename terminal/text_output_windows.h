#pragma once
// How write_text shows a text on a Windows console.

#include <string>
#include <string_view>

// text as UTF-16 for WriteConsoleW. Our texts are UTF-8, but the names they
// quote (from the command line, a list, a folder) come in the ANSI code page:
// a byte that starts no valid UTF-8 sequence is read as ANSI, so that both
// show as they are.
std::wstring console_text(std::string_view text);
