#pragma once
// The command line of mensagens: which board to use when several FTDI devices
// are attached, the device list, the usage and the version. With no option
// the program is the console.

#include <string>
#include <vector>

#include "link/ftdi_driver.h"

struct MensagensOptions {
    bool help = false;
    bool version = false;
    bool list = false;
    DeviceChoice choice;
    std::string record;  // --record's folder, "" when not given
};

// device_env and serial_env are the environment's MENSAGENS_DEVICE and
// MENSAGENS_SERIAL (nullptr when unset); a choice on the command line
// replaces theirs. 0, or non-zero with a one-line reason in error.
int parse_mensagens_options(int argc, const char* const* argv, const char* device_env,
                            const char* serial_env, MensagensOptions& options, std::string& error);
std::string mensagens_usage();
// One line per device: its name, serial number ("-" for none), whether it is
// free, held or denied, and its product text; names and serials aligned.
std::string device_list_text(const std::vector<DeviceInfo>& devices);
