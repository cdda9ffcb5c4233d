#pragma once
// The load's report for a person, without --json: a line per message, per
// board and the summary, in the operator's language.

#include <string>

#include "load/load_outcome.h"

// How a board's load ended ("loaded"), in the operator's language.
const char* board_result(BoardStatus result);

std::string message_line(const MessageOutcome& outcome);
std::string board_line(const BoardOutcome& outcome);
std::string summary_line(const LoadSummary& summary);
