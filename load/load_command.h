#pragma once
// `mensagens load` and `mensagens-sim load`: a whole list into one or more
// boards at once, no key read, with an exit status and events a script can
// trust.

#include <functional>
#include <string>

#include "load/load_options.h"

// What the calling program brings: its name, the environment's choice, and
// for the simulator its own options (sim_option takes argv[i] and what
// follows, stepping i: 1 when taken, 0 when not its own, -1 with error set;
// it runs before any other option is looked at).
struct LoadProgram {
    std::string name = "mensagens";
    const char* device_env = nullptr;
    const char* serial_env = nullptr;
    std::string extra_usage;
    std::string extra_options;
    OwnOption own_option;
    // Runs once the command line is read and before the list is: the
    // simulator sets its boards up here. Non-zero ends the run with that
    // status (2: the command line was wrong; 3: a board cannot be used).
    std::function<int()> prepare;
};

// argv[0] is "load"; returns the exit status.
int run_load_command(int argc, const char* const* argv, const LoadProgram& program);
