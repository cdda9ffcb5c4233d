#include <cstdint>
#include <fcntl.h>
#include <io.h>

#include "terminal/standard_fds.h"

namespace {

// What the C runtime keeps for a standard descriptor it found no handle for
// at start-up (a program started without a console, or with one closed).
constexpr std::intptr_t NO_CONSOLE_HANDLE = -2;

}  // namespace

bool keep_standard_fds_open()
{
    bool kept = true;
    for (int fd = 0; fd <= 2; ++fd) {
        const std::intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != NO_CONSOLE_HANDLE)
            continue;
        const int opened = _open("NUL", _O_RDWR | _O_BINARY);
        if (opened < 0) {
            kept = false;
        } else if (opened != fd) {
            kept = _dup2(opened, fd) == 0 && kept;
            (void)_close(opened);
        }
    }
    return kept;
}
