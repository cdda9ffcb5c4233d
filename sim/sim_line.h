#pragma once
// The serial line between a host and the simulated board, instant or at its
// real pace: for mensagens-sim's driver (--realtime), and for the boards
// behind a real device (a pseudo-terminal, an emulated USB chip's socket).
// Without a paced line the simulated driver's line is instant and only read
// time-outs move its virtual clock.
//
// The timing model, in one place (sim_line.cpp follows it, and so does
// bench/realtime_upload.py):
// - 115200 baud, 8N1: every byte is 10 bits on the wire, SIM_BYTE_NS.
// - Host to board: a write starts when it is called (or when the host's line
//   is free, if later); its byte i has fully arrived at the board (i + 1) byte
//   times later, and the write returns when its last byte has arrived.
// - The board answers at once: an answer byte starts to leave when the byte
//   that caused it has arrived and the board's own line is free, and has left
//   one byte time later.
// - Board to host: the USB chip hands what it has gathered to the host each
//   time its 2 ms latency timer runs out, on a timer that ticks every 2 ms
//   from the start of the clock. So a byte becomes readable at the first tick
//   at or after the moment its last bit has left the board. (A full 62-byte
//   USB packet would leave earlier; no answer of the board is that long.)
// - Reads wait for bytes not yet readable, at most the read time-out in force;
//   without a time-out they wait for every byte still on its way and no more,
//   since the board speaks only when spoken to.
// - On an instant line every byte arrives when it is sent and every answer is
//   readable at once.
// The board hears each byte at the time it arrives, so that its patience with
// an upload the host gave up on works on every line.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/sim_board.h"

// 10 bits at 115200 baud: 86.806 microseconds, in nanoseconds.
inline constexpr std::uint64_t SIM_BYTE_NS = 86'806;
inline constexpr std::uint64_t SIM_LATENCY_NS = 2'000'000;

// The clock the line runs on, in nanoseconds from its start. Tests give it a
// clock of their own whose sleeps only move it on.
struct SimLineClock {
    std::uint64_t (*now_ns)() = nullptr;
    void (*sleep_until_ns)(std::uint64_t when) = nullptr;
    // Waits until the operator's input (key_wait from term_wait_object) has
    // something or the time comes.
    void (*wait_input_until_ns)(std::intptr_t key_wait, std::uint64_t when) = nullptr;
};

// One byte of the board's answer on its way to the host.
struct SimInFlight {
    std::uint8_t byte;
    std::uint64_t left_ns;      // its last bit has left the board
    std::uint64_t readable_ns;  // the host can read it
};

struct SimLine {
    bool realtime = false;  // at the real pace; else instant
    SimLineClock clock;
    std::uint64_t host_free_ns = 0;   // the host's direction is free from then
    std::uint64_t board_free_ns = 0;  // the board's direction is free from then
    std::deque<SimInFlight> in_flight;
};

// When a byte whose last bit left the board at left_ns becomes readable.
std::uint64_t sim_line_readable_at(std::uint64_t left_ns);

// The real clock (the platform's monotonic clock), counted from the first
// time it is asked for in the process.
SimLineClock sim_line_real_clock();

// The line, instant or at the real pace, on the given clock, starting at its
// present time with nothing on its way.
void sim_line_begin(SimLine& line, bool realtime, const SimLineClock& clock);
// Hands count bytes that the host sends at now_ns to the board as each
// arrives, and puts the board's answers on their way back; on an instant line
// they are readable at once and appended to readable. Returns when the last
// byte has arrived.
std::uint64_t sim_line_carry(SimLine& line, SimBoard& board, const std::uint8_t* bytes, std::size_t count,
                             std::uint64_t now_ns, std::vector<std::uint8_t>& readable);
// Appends to out the answer bytes readable at now_ns.
void sim_line_take_readable(SimLine& line, std::uint64_t now_ns, std::vector<std::uint8_t>& out);
// When the next answer byte becomes readable; false when none is on its way.
bool sim_line_next_readable(const SimLine& line, std::uint64_t& when_ns);
