#pragma once
// The USB link: finds a board, sets up its serial line and offers the
// byte-level operations. Each operation is one driver call and hands back what
// the driver said, unchanged. Each link is a board of its own: several may be
// open at once, each used by one thread.

#include <cstdint>

#include "ftdi_driver.h"

struct BoardLink {
    DriverHandle handle = nullptr;
};

// How opening a board ended.
enum BoardOpenResult : int {
    BOARD_OPENED = 0,
    BOARD_NOT_FOUND = 1,    // the device did not open (the backend has reported why)
    BOARD_SEVERAL = 2,      // no choice made, and more than one device is attached
    BOARD_BAUD_FAILED = 3,  // opened, but its line would not take the board's rate
};

// Opens the one device the choice names (with no choice, the first attached)
// and sets up its line for the board. Prints nothing; nothing is left open
// unless it returns BOARD_OPENED.
int open_chosen_board(BoardLink& link, const DeviceChoice& device);

// The console's open: the chosen device, or the only one attached when none
// is chosen. 0 with the link open; non-zero after printing why, nothing left
// open.
int open_board(BoardLink& link, const DeviceChoice& choice = {});
void close_board(BoardLink& link);

DriverStatus board_write(BoardLink& link, const void* bytes, std::uint32_t count);
DriverStatus board_read(BoardLink& link, void* buffer, std::uint32_t count, std::uint32_t* read);
DriverStatus board_queued(BoardLink& link, std::uint32_t* rx_queue);
void board_purge_rx(BoardLink& link);
void board_set_timeouts(BoardLink& link, std::uint32_t read_ms, std::uint32_t write_ms);

// Blocks the idle console until the board has sent something or the
// operator's input has (key_wait from term_wait_object; at most max_ms). The
// status is the driver's.
DriverStatus board_wait(BoardLink& link, std::intptr_t key_wait, std::uint32_t max_ms);
