#pragma once

#include <cstddef>

#include "link/ftdi_driver.h"

// The exchange buffer: board output for echoing, the pressed key's code and the
// command bytes sent to the board all live at its start.
inline constexpr std::size_t EXCHANGE_SIZE = 104;

// The whole run on the chosen board (with no choice, the only one attached);
// returns the exit status, 0 on every path.
int run_console(const DeviceChoice& choice = {});
void print_menu();
