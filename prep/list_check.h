#pragma once
// mensagens-prep check: the judgement of a list or of one message file,
// printed.

#include <cstdio>

#include "check/list_judge.h"

// Writes a judged list's report to out (only the problems when quiet); the
// list is named list_path in it.
void print_list_judgement(std::FILE* out, const char* list_path, const ListJudgement& judgement, bool quiet);

// Checks the list file list_path, names looked up in the current folder, and
// writes the report to out. Returns a CheckStatus.
int check_list(const char* list_path, std::FILE* out, bool quiet);

// `mensagens-prep check [--quiet] [--file FILE | LIST]`; returns the exit status.
int run_check_command(int argc, char** argv);
