#pragma once
// `mensagens history` and `mensagens-sim history`: what the record on this
// host says a board holds.

#include <functional>
#include <string>

struct HistoryProgram {
    std::string name = "mensagens";
    bool simulator = false;          // the simulator's record folder
    const char* record_env = nullptr;  // MENSAGENS_RECORD, nullptr when unset
    // The serial number of the board at the device the operator named: 0, or
    // non-zero with the reason in error. serial is "" for a chip without one.
    std::function<int(const std::string& device, std::string& serial, std::string& error)> serial_of_device;
    std::string device_usage;  // the --device line(s) of the usage
};

// argv[0] is "history"; returns the exit status: 0 shown, 1 no record of
// the board, 2 a wrong command line.
int run_history_command(int argc, const char* const* argv, const HistoryProgram& program);
std::string history_usage(const HistoryProgram& program);
// mensagens' own: --device names an attached device, whose serial number is
// looked up.
HistoryProgram board_history_program(const char* record_env);
