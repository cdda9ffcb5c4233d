#pragma once
// The readers' lines: to the terminal, or to the caller that keeps them.

#include "upload/upload.h"

void report_line(const MessageReport& report, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One character, as the upload's turning bar draws it.
void report_char(const MessageReport& report, char c);
