/*
 * Console control events only set an atomic flag; returning TRUE keeps later handlers, the default
 * one included, from being called.
 */
#include <atomic>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "terminal/unattended.h"

namespace {

std::atomic<bool> requested{false};

BOOL WINAPI on_control(DWORD)
{
    requested.store(true);
    return TRUE;
}

}  // namespace

void interrupt_catch()
{
    requested.store(false);
    SetConsoleCtrlHandler(on_control, TRUE);
}

void interrupt_release()
{
    SetConsoleCtrlHandler(on_control, FALSE);
}

bool interrupt_requested()
{
    return requested.load();
}

bool stream_is_terminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

// Flushed before binary mode, so that buffered text goes out in the mode it was written in.
void stream_keep_bytes(std::FILE* stream)
{
    (void)std::fflush(stream);
    (void)_setmode(_fileno(stream), _O_BINARY);
}
