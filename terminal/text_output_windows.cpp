/*
 * Writes a text to a stream: through stdio when the stream is no console, and otherwise as UTF-16
 * through WriteConsoleW. console_text builds that UTF-16 one character at a time, taking a valid
 * UTF-8 sequence as UTF-8, any other byte as one ANSI code page byte, and '?' when neither
 * converts.
 */
#include <cstdio>
#include <io.h>
#include <string>
#include <string_view>
#include <windows.h>

#include "terminal/text_output.h"
#include "terminal/text_output_windows.h"

namespace {

HANDLE console_of(std::FILE* stream)
{
    // nullptr stands for a stream that is no console, such as a redirected file or a pipe.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0)
        return nullptr;
    return handle;
}

// The length of the UTF-8 sequence lead starts, 0 for a byte that starts none.
std::size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 begin only overlong forms, and 0xF5 and up begin nothing, so they give 0 and
    // go the ANSI way.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Appends the one character bytes hold in code_page; false when they hold
// none (flags MB_ERR_INVALID_CHARS).
bool append_character(std::wstring& wide, UINT code_page, DWORD flags, const char* bytes, std::size_t count)
{
    wchar_t units[2];
    // Two units hold any one character, a surrogate pair at most.
    const int made = MultiByteToWideChar(code_page, flags, bytes, static_cast<int>(count), units, 2);
    if (made <= 0)
        return false;
    wide.append(units, static_cast<std::size_t>(made));
    return true;
}

}  // namespace

std::wstring console_text(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
        if (length > 0 && length <= text.size() - at &&
            append_character(wide, CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + at, length)) {
            at += length;
            continue;
        }
        if (!append_character(wide, CP_ACP, 0, text.data() + at, 1))
            wide.push_back(L'?');
        ++at;
    }
    return wide;
}

void write_text(std::FILE* stream, std::string_view text)
{
    HANDLE console = console_of(stream);
    if (console == nullptr) {
        (void)std::fwrite(text.data(), 1, text.size(), stream);
        (void)std::fflush(stream);
        return;
    }
    (void)std::fflush(stream);
    const std::wstring wide = console_text(text);
    // WriteConsoleW takes a DWORD count, and may write less than asked.
    const wchar_t* rest = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
        const DWORD chunk = left > 0x10000 ? 0x10000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteConsoleW(console, rest, chunk, &written, nullptr) || written == 0)
            return;
        rest += written;
        left -= written;
    }
}
