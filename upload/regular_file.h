#pragma once
// Opening a file the operator named, for reading.

#include <cstdio>

// Opens name for reading in mode ("r" or "rb") when it names a regular file;
// nullptr otherwise. A FIFO, socket or device is refused without blocking in
// the open, as a directory is: none of them holds a message or a list.
std::FILE* open_regular_file(const char* name, const char* mode);
