#pragma once
// A list judged as the console will read and load it, apart from any
// printing: every line it reads, each entry's file checked with the console's
// own reader, the list's own traps and the status scripts gate on. No audio
// library is needed; mensagens-prep prints the records, convert checks the
// list it writes, and a load can refuse a list before it touches a board.

#include <string>
#include <vector>

#include "check/message_check.h"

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

struct ListTotals {
    int loads = 0;
    int warnings = 0;
    int failures = 0;
    double seconds = 0;
    double line_seconds = 0;
};

// A whole list judged.
struct ListJudgement {
    bool opened = false;  // false: the list did not open, and nothing else is set
    std::vector<CheckedLine> lines;
    CheckedLine whole;  // the list's own warnings, beside the lines'
    ListTotals totals;  // whole's warnings counted in
    int status = CHECK_FAILS;
};

// folder is where the console will run and look the entries' names up; empty
// for the current folder. list_path itself is opened as given.

// Reads list_path as the console will and judges every line it reads; the
// lines past the 60th are counted into one row, whatever their number.
// Returns 1 when the list does not open, else 0.
int check_list_lines(const char* list_path, std::vector<CheckedLine>& lines, const std::string& folder = {});

void judge_list(const char* list_path, ListJudgement& judgement, const std::string& folder = {});

ListTotals count_lines(const std::vector<CheckedLine>& lines);
int check_status(const ListTotals& totals);

// Control characters written out, so that a carriage return cannot hide what
// stands before it.
std::string escaped(const std::string& text);
