#pragma once
// The simulated board on the host end of an emulated USB serial chip: QEMU's
// usb-serial device, whose character device connects to a unix socket that
// the board listens on. A connection is the board plugged in (it powers up
// protected, its memory kept); the connection ending is the board unplugged.
// The socket is read at all times, whether the board answers or not: QEMU
// stops the whole guest while the host end does not take what the guest
// writes.

#include <cstdint>
#include <functional>
#include <string>

#include "sim/sim_board.h"

struct SimSocketSettings {
    std::string path;
    bool paced = false;              // answers at the pace of the real line
    std::uint64_t unplug_after = 0;  // > 0: the first connection is closed after that many bytes came
};

// Serves one connection after another until SIGINT or SIGTERM, then returns
// 0; non-zero when the socket cannot be had. Only a stale socket at the path
// (one nobody listens on) is replaced; any other file there is refused, left
// as it is. What happens on the socket is handed to report, one line each.
int sim_socket_board_serve(SimBoard& board, const SimSocketSettings& settings,
                           const std::function<void(const std::string&)>& report);
