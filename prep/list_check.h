#pragma once
// The check of a list or of one message file, read with the console's own code.

#include <cstdio>
#include <string>
#include <vector>

#include "prep/message_check.h"

// Exit statuses of a check: scripts gate on them.
enum CheckStatus : int {
    CHECK_CLEAN = 0,     // every line loads, no warning
    CHECK_WARNINGS = 1,  // warnings only
    CHECK_FAILS = 2,     // a line would fail, or the list does not open
};

enum class Verdict { LOAD, SKIP, FAIL };

// One line of a list as the console reads it, judged.
struct CheckedLine {
    std::string where;  // "12", or "12.2" for the second piece of a cut line
    bool entry = false;
    int number = 0;  // an entry's message number, whole
    std::string file;
    Verdict verdict = Verdict::SKIP;
    std::string skip_reason;
    MessageCheck message;  // an entry's file
    std::vector<CheckNote> warnings;
};

// Reads list_path as the console will and judges every line it reads; the
// lines past the 60th are counted into one row, whatever their number.
// Returns 1 when the list does not open, else 0.
int check_list_lines(const char* list_path, std::vector<CheckedLine>& lines);

// Checks the list file list_path and writes the report to out (only the
// problems when quiet). Returns a CheckStatus.
int check_list(const char* list_path, std::FILE* out, bool quiet);

// `mensagens-prep check [--quiet] [--file FILE | LIST]`; returns the exit status.
int run_check_command(int argc, char** argv);
