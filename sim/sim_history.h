#pragma once
// `mensagens-sim history`: the simulated boards' own record folder, and a
// board named by its folder.

#include "record/history_command.h"

HistoryProgram sim_history_program(const char* record_env);
