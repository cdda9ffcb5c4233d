#pragma once
// The command line of mensagens-sim: where the simulated board keeps its
// messages, whether the line runs at its real pace, and the faults to
// rehearse. The console itself takes no arguments.

#include <cstdint>
#include <string>
#include <vector>

struct SimWorld;

struct SimFault {
    int kind;            // an entry of the fault table in sim_options.cpp
    std::int64_t value;  // 0 for faults without a value
};

// One simulated board: its memory's folder and its own faults.
struct SimBoardOptions {
    std::string folder;
    std::vector<SimFault> faults;
};

struct SimOptions {
    std::vector<SimBoardOptions> boards;  // as given; none: one board in "board"
    bool realtime = false;
    bool help = false;
    bool version = false;
    std::vector<SimFault> faults;  // given before any --board: every board's
};

// 0, or non-zero with a one-line reason in error.
int parse_sim_options(int argc, const char* const* argv, SimOptions& options, std::string& error);
// One option of the simulator at argv[i] (--board, --fault, --realtime),
// stepping i past its value: 1 when taken, 0 when not one of them, -1 with a
// reason in error.
int take_sim_option(int argc, const char* const* argv, int& i, SimOptions& options, std::string& error);
// The boards of the run: those given, or the one in "board".
std::vector<SimBoardOptions> sim_boards(const SimOptions& options);
// Sets the faults of board number `board` (from 0) up in its freshly reset
// world: those given before any --board, then its own.
void apply_sim_faults(const SimOptions& options, int board, SimWorld& world);
std::string sim_usage();
