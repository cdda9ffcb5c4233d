#pragma once
// The serial number of a simulated board: the name of its folder.

#include <string>

// The folder's base name, from its real path so that "." and "x/.." name it
// too; the folder need not exist.
std::string sim_board_serial(const std::string& folder);
