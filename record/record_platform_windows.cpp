#include "record/record_platform.h"

#include <cstdlib>

#include <windows.h>

#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

std::wstring wide(const std::string& text)
{
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(count), L'\0');
    if (count > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), count);
    return result;
}

std::string system_error()
{
    return term_format(tr("Windows error %lu"), static_cast<unsigned long>(GetLastError()));
}

}  // namespace

std::string default_record_folder(bool simulator)
{
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || local[0] == '\0')
        return {};
    return local + std::string(simulator ? "\\mensagens-sim\\boards" : "\\mensagens\\boards");
}

std::string record_host_name()
{
    char name[256] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size))
        return {};
    return std::string(name, size);
}

int append_record_line(const std::string& path, const std::string& line, std::string& error)
{
    // Without FILE_WRITE_DATA every write goes to the end as one step, so
    // lines of processes writing at once never mix.
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = system_error();
        return 1;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = tr("not a regular file");
        return 1;
    }
    // Writers take turns: the look at the last byte and the append are one
    // step, also where appends of several handles are not atomic (Wine).
    OVERLAPPED whole_file{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file)) {
        error = system_error();
        CloseHandle(file);
        return 1;
    }
    std::string whole = line;
    // A last line that lost its end would swallow this one.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        const auto offset = static_cast<ULONGLONG>(size.QuadPart - 1);
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        char last = '\n';
        DWORD got = 0;
        if (ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n')
            whole.insert(whole.begin(), '\n');
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    const std::string write_error = wrote ? std::string() : system_error();
    (void)UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole_file);
    CloseHandle(file);
    if (!wrote || written != whole.size()) {
        error = wrote ? tr("the line was cut short") : write_error;
        return 1;
    }
    return 0;
}
