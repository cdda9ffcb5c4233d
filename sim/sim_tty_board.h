#pragma once
// The simulated board behind a pseudo-terminal, for the tty backend's tests
// and benchmark. A thread reads what the host writes on the pty's slave end,
// feeds it to the board model and writes the answers back, at once or at the
// pace of a real 115200 baud line.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/sim_board.h"
#include "sim/sim_line.h"

struct SimTtyBoard {
    int master_fd = -1;
    int slave_fd = -1;  // kept open, so that the pty lives on between the host's opens
    std::string slave_path;
    int wake_fds[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> reading{true};  // false: the board stops taking bytes off the line

    std::mutex mutex;  // guards what follows
    SimBoard board;
    SimLine line;
    std::vector<std::uint8_t> received;  // every byte the host sent
    bool answering = true;                // false: bytes are taken but not answered
};

// Opens the pty and starts the board, its answers at once or at the pace of
// the real line. False when the pty cannot be had.
bool sim_tty_board_start(SimTtyBoard& board, bool paced = false);
// Stops the board and closes the pty (as an unplugged device, for the host).
void sim_tty_board_stop(SimTtyBoard& board);
// The board sends bytes of its own, at once.
void sim_tty_board_say(SimTtyBoard& board, const std::string& bytes);
std::vector<std::uint8_t> sim_tty_board_received(SimTtyBoard& board);
// Waits (at most max_ms) until the host has sent at least count bytes.
bool sim_tty_board_wait_received(SimTtyBoard& board, std::size_t count, int max_ms);
