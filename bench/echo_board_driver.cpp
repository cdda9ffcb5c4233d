// A driver backend whose board takes every upload whole and keeps nothing: it
// echoes the number, the format and every payload byte, answers the announced
// length with itself, and says nothing else. Its memory does not grow with
// the payload, so a process that uses it shows the host's memory alone.

#include <array>
#include <cstdint>

#include "bench/echo_board.h"
#include "link/ftdi_driver.h"
#include "link/input_wait.h"

namespace {

// Simulates a board behind the driver calls, keeping no payload. drv_write feeds each byte to a
// state machine that waits for three '>' in a row. It then echoes the number byte, the format
// byte, the four length bytes and each payload byte into a ring of answers, which drv_read drains
// oldest first. When the big-endian length counts down to zero, or is zero from the start, the
// upload is counted and the machine goes back to idle. All state sits in one file-scope board that
// every handle shares, and drv_open gives out the tag's address for index 0 only.
enum class State { Idle, Number, Format, Length, Payload };

struct EchoBoard {
    State state = State::Idle;
    // Counts consecutive '>' bytes while idle; any other byte resets it to zero.
    int markers = 0;
    std::uint8_t length[4] = {};
    int length_bytes = 0;
    std::uint32_t remaining = 0;
    std::uint32_t announced = 0;
    std::array<std::uint8_t, 64> answers{};  // never more than a block's echo waits
    // Ring queue: first indexes the oldest answer and waiting counts those queued; answer writes
    // at (first + waiting) mod 64.
    std::size_t first = 0;
    std::size_t waiting = 0;
    EchoBoardCount count;
};

EchoBoard board;
int handle_tag;

void answer(std::uint8_t byte)
{
    board.answers[(board.first + board.waiting) % board.answers.size()] = byte;
    ++board.waiting;
}

void finish_upload()
{
    board.state = State::Idle;
    ++board.count.uploads;
    board.count.payload_bytes += board.announced;
}

void receive(std::uint8_t byte)
{
    switch (board.state) {
    case State::Idle:
        // For ">>x>>>" markers go 1, 2, 0, 1, 2, 3, so only the last three start an upload.
        board.markers = byte == '>' ? board.markers + 1 : 0;
        if (board.markers == 3) {
            board.markers = 0;
            board.state = State::Number;
        }
        return;
    case State::Number:
        answer(byte);
        board.state = State::Format;
        return;
    case State::Format:
        answer(byte);
        board.length_bytes = 0;
        board.state = State::Length;
        return;
    case State::Length:
        board.length[board.length_bytes++] = byte;
        if (board.length_bytes < 4)
            return;
        for (std::uint8_t b : board.length)
            answer(b);
        // Big-endian: length bytes 00 00 10 00 give 4096.
        board.announced = (std::uint32_t{board.length[0]} << 24) | (std::uint32_t{board.length[1]} << 16) |
                          (std::uint32_t{board.length[2]} << 8) | std::uint32_t{board.length[3]};
        board.remaining = board.announced;
        board.state = State::Payload;
        // A zero length has no payload, so the upload is counted right after the echoed length.
        if (board.remaining == 0)
            finish_upload();
        return;
    case State::Payload:
        answer(byte);
        // remaining is at least 1 here, because a zero length already finished on entering
        // Payload.
        if (--board.remaining == 0)
            finish_upload();
        return;
    }
}

}  // namespace

EchoBoardCount echo_board_count()
{
    return board.count;
}

DriverStatus drv_open(const DeviceChoice&, int index, DriverHandle* handle)
{
    if (index != 0)
        return DRV_DEVICE_NOT_FOUND;
    *handle = &handle_tag;
    return DRV_OK;
}

DriverStatus drv_close(DriverHandle)
{
    return DRV_OK;
}

DriverStatus drv_read(DriverHandle, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t taken = 0;
    while (taken < count && board.waiting > 0) {
        bytes[taken++] = board.answers[board.first];
        // Wraps at 64 so reading follows the ring round.
        board.first = (board.first + 1) % board.answers.size();
        --board.waiting;
    }
    *read = taken;
    return DRV_OK;
}

DriverStatus drv_write(DriverHandle, const void* buffer, std::uint32_t count, std::uint32_t* written)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i)
        receive(bytes[i]);
    *written = count;
    return DRV_OK;
}

DriverStatus drv_get_status(DriverHandle, std::uint32_t* rx_queue, std::uint32_t* tx_queue,
                            std::uint32_t* event_status)
{
    *rx_queue = static_cast<std::uint32_t>(board.waiting);
    *tx_queue = 0;
    *event_status = 0;
    return DRV_OK;
}

DriverStatus drv_purge(DriverHandle, std::uint32_t mask)
{
    if ((mask & DRV_PURGE_RX) != 0)
        board.waiting = 0;
    return DRV_OK;
}

DriverStatus drv_set_timeouts(DriverHandle, std::uint32_t, std::uint32_t)
{
    return DRV_OK;
}

DriverStatus drv_set_baud_rate(DriverHandle, std::uint32_t)
{
    return DRV_OK;
}

DriverStatus drv_set_data_characteristics(DriverHandle, std::uint8_t, std::uint8_t, std::uint8_t)
{
    return DRV_OK;
}

DriverStatus drv_set_latency_timer(DriverHandle, std::uint8_t)
{
    return DRV_OK;
}

DriverStatus drv_wait_readable(DriverHandle, std::intptr_t key_wait, std::uint32_t max_ms)
{
    if (board.waiting == 0)
        wait_for_input(key_wait, max_ms);
    return DRV_OK;
}
