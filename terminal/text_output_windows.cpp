#include <cstdio>
#include <io.h>
#include <string>
#include <string_view>
#include <windows.h>

#include "terminal/text_output.h"

namespace {

HANDLE console_of(std::FILE* stream)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0)
        return nullptr;
    return handle;
}

}  // namespace

void write_text(std::FILE* stream, std::string_view text)
{
    HANDLE console = console_of(stream);
    if (console == nullptr || text.empty() || text.size() > 0x7FFFFFFF) {
        (void)std::fwrite(text.data(), 1, text.size(), stream);
        (void)std::fflush(stream);
        return;
    }
    (void)std::fflush(stream);
    const int size = static_cast<int>(text.size());
    const int wide_size = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (wide_size <= 0)
        return;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), wide_size);
    DWORD written = 0;
    (void)WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}
