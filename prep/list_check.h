#pragma once
// The check of a list or of one message file, read with the console's own code.

#include <cstdio>

// Exit statuses of a check: scripts gate on them.
enum CheckStatus : int {
    CHECK_CLEAN = 0,     // every line loads, no warning
    CHECK_WARNINGS = 1,  // warnings only
    CHECK_FAILS = 2,     // a line would fail, or the list does not open
};

// Checks the list file list_path and writes the report to out (only the
// problems when quiet). Returns a CheckStatus.
int check_list(const char* list_path, std::FILE* out, bool quiet);

// `mensagens-prep check [--quiet] [--file FILE | LIST]`; returns the exit status.
int run_check_command(int argc, char** argv);
