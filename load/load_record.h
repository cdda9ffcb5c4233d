#pragma once
// The load and the board record: which messages a board already holds, as
// far as the record on this host knows.

#include <functional>
#include <string>
#include <vector>

#include "load/load_outcome.h"
#include "load/load_plan.h"
#include "record/board_record.h"

// Per entry of the plan, whether the board holds it already: for each
// number, when the list's last entry for it has the payload the record shows
// the board holding, every entry for that number.
std::vector<bool> unchanged_messages(const LoadPlan& plan, const BoardHoldings& holdings);

// The same from the board's record in folder. A board without a serial
// number or without a readable record is loaded whole, and say tells so; a
// damaged line of the record is said too.
std::vector<bool> unchanged_on_board(const LoadPlan& plan, const BoardIdentity& board, const std::string& folder,
                                     const std::function<void(const std::string&)>& say);
