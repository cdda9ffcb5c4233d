#pragma once
// What a run that reads no keys needs of the platform: hearing the operator's
// interrupt without dying of it, and whether a stream is a terminal.

#include <cstdio>

// From now on Ctrl-C (and on POSIX SIGTERM and SIGHUP, on Windows Ctrl+Break
// and closing the console) only sets the flag that interrupt_requested reads;
// the run ends itself. interrupt_release restores the platform's default.
void interrupt_catch();
void interrupt_release();
bool interrupt_requested();

bool stream_is_terminal(std::FILE* stream);
// The stream writes its bytes as they are: "\n" ends a line on every
// platform, as in the console's own output (Windows would add "\r").
void stream_keep_bytes(std::FILE* stream);
