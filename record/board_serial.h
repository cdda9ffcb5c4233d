#pragma once
// The serial number a record is kept under, for the board the operator chose.

#include <string>

#include "link/ftdi_driver.h"

// The serial number of the attached device the choice names (with no choice,
// of the only one attached). 0; or 1 with the reason in error when no such
// device is attached, several are and none is chosen, or the devices cannot
// be listed. serial is "" for a chip that has none.
int chosen_board_serial(const DeviceChoice& choice, std::string& serial, std::string& error);
