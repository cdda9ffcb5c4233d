#pragma once
// The load's report: one JSON object a line (--json), or short lines for a
// person. Both are English and never change with the language.

#include <cstdint>
#include <string>

#include "load/load_outcome.h"

std::string message_event(const MessageOutcome& outcome);
std::string board_event(const BoardOutcome& outcome);
std::string progress_event(const BoardIdentity& board, int number, std::int64_t sent, std::int64_t bytes);
std::string summary_event(const LoadSummary& summary);

std::string message_line(const MessageOutcome& outcome);
std::string board_line(const BoardOutcome& outcome);
std::string summary_line(const LoadSummary& summary);
