#pragma once
// The line between a host and the simulated board when the board sits behind
// a real device (a pseudo-terminal, an emulated USB chip's socket), at once
// or at the pace of a real 115200 baud line with the chip's latency timer.

#include <cstdint>
#include <deque>

#include "sim/sim_board.h"

struct SimLinePace {
    bool paced = false;          // false: answers go back at once
    double byte_us = 86.8;       // one byte on the wire at 115200 8N1, each way
    double latency_us = 2000.0;  // the chip's latency timer, before answers reach the host
};

// The line as a timeline, in microseconds: when each byte the host sends
// reaches the board, and when each answer byte reaches the host.
struct SimLineModel {
    SimLinePace pace;
    double out_free_us = 0;   // the host-to-board direction is busy until then
    double back_free_us = 0;  // the board-to-host direction is busy until then
};

struct SimDelivery {
    double due_us;
    std::uint8_t byte;
};

// One byte that the host sent and that the line took at now_us: the board's
// answers are appended with the time they reach the host.
void sim_line_carry(SimLineModel& line, SimBoard& board, std::uint8_t byte, double now_us,
                    std::deque<SimDelivery>& deliveries);
