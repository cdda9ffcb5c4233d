#pragma once
// The simulated driver backend's worlds, one per attached device: its board,
// its virtual clock, its line, injected driver failures and a record of the
// driver calls on it. Each device's calls touch its own world alone, so that
// several devices can be used at once, one thread each. Tests and
// mensagens-sim configure them before the run.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/ftdi_driver.h"
#include "sim/sim_board.h"
#include "sim/sim_line.h"

enum class SimOp {
    Open,
    Close,
    Read,
    Write,
    GetStatus,
    Purge,
    SetTimeouts,
    SetBaudRate,
    SetDataCharacteristics,
    SetLatencyTimer,
    WaitReadable,
};
inline constexpr int SIM_OP_COUNT = 11;

const char* sim_op_name(SimOp op);

struct SimCall {
    SimOp op;
    std::vector<std::int64_t> args;   // the call's scalar arguments, in order
    std::vector<std::uint8_t> bytes;  // bytes written, or bytes delivered by a read
    DriverStatus status = DRV_OK;
};

// A driver call that fails: after `after` successful calls of that kind, the
// next `times` calls (forever when times < 0) return `status`. For Open,
// `index` limits the failure to one device index (-1: any).
struct SimFailure {
    bool active = false;
    std::uint32_t after = 0;
    int times = -1;
    DriverStatus status = DRV_IO_ERROR;
    int index = -1;
    std::uint32_t calls = 0;  // calls of this kind so far
};

struct SimWorld {
    std::uint64_t now_us = 0;  // the virtual clock
    std::vector<SimCall> calls;
    // How the driver shows this device: "" for sim0, sim1, ... and SIM0,
    // SIM1, ...; mensagens-sim names each by its board's folder.
    std::string name;
    std::string serial;
    std::deque<std::uint8_t> rx;  // bytes the board has sent, not yet read
    // The line at its real pace, when line.realtime (mensagens-sim --realtime).
    SimLine line;
    SimBoard board;
    // In the first world only: how many devices are attached. Its record and
    // failures also hold the driver's opens and closes.
    int devices = 1;
    std::uint32_t read_timeout_ms = 0;   // 0: the driver's default, no time-out
    std::uint32_t write_timeout_ms = 0;
    int open_handles = 0;
    SimFailure failures[SIM_OP_COUNT];
    bool held = false;  // another program has it: it lists as held and does not open
    bool record_calls = true;
};

inline constexpr int SIM_MOST_DEVICES = 8;

// The world of device 0, 1, ... (sim0, sim1, ...; at most SIM_MOST_DEVICES).
SimWorld& sim_world(int device = 0);
// Back to one attached board with nothing stored, no faults, no calls.
void sim_reset();
void sim_fail(SimOp op, DriverStatus status, std::uint32_t after = 0, int times = -1,
              int index = -1, int device = 0);
// Queues bytes as if the device's board had sent them.
void sim_board_says(const std::string& bytes, int device = 0);
// The recorded calls of one kind.
std::vector<SimCall> sim_calls(SimOp op, int device = 0);
// All bytes the host wrote to the device, in order.
std::vector<std::uint8_t> sim_written(int device = 0);

// Puts the world's line at the real pace (mensagens-sim --realtime) on the
// given clock, starting at its present time.
void sim_line_start(SimWorld& world, const SimLineClock& clock);

// The driver's operations on a line at the real pace. Each first moves the
// bytes that have become readable into world.rx.
void sim_line_deliver(SimWorld& world);
// Hands the bytes to the board as they arrive; returns when the last has.
void sim_line_write(SimWorld& world, const std::uint8_t* bytes, std::uint32_t count);
// Takes up to count bytes, waiting as a driver read does; returns how many.
std::uint32_t sim_line_read(SimWorld& world, std::uint8_t* buffer, std::uint32_t count);
// Drops what the host could read and what waits in the USB chip; bytes still
// on the wire arrive later.
void sim_line_purge(SimWorld& world);
// Waits for the next byte to become readable, key_wait to have input (when
// not -1), or max_ms, whichever comes first.
void sim_line_wait(SimWorld& world, std::intptr_t key_wait, std::uint32_t max_ms);
