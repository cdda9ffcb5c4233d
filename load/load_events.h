#pragma once
// The load's events with --json: one JSON object a line, read by scripts, so
// English in every language (the lines for a person are load_report's).

#include <cstdint>
#include <string>

#include "load/load_outcome.h"

std::string message_event(const MessageOutcome& outcome);
std::string board_event(const BoardOutcome& outcome);
std::string progress_event(const BoardIdentity& board, int number, std::int64_t sent, std::int64_t bytes);
std::string summary_event(const LoadSummary& summary);
