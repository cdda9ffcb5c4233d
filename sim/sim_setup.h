#pragma once
// The simulated boards of a mensagens-sim run set up from its command line:
// each board folder a device of its own, with its memory, faults and line.

#include <functional>
#include <string>

#include "sim/sim_options.h"

// Resets the simulated driver and sets up every board of options. Returns 0;
// 1 when a folder cannot be used at all; 2, with the reason in error, when
// two boards would have one serial number. Problems with a folder go to
// report. A folder another program holds is a held device.
int sim_set_up_boards(const SimOptions& options, const std::function<void(const std::string&)>& report,
                      std::string& error);

// Lets every board's folder go (see board_memory_close).
void sim_close_boards();
