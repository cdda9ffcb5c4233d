/*
 * Models the board's firmware one byte at a time. sim_board_receive first abandons an upload
 * interrupted by a long silence, then dispatches on board.state. Idle bytes are single-letter
 * commands or runs of C, { and >. Three > bytes lead through Number, Format, four big-endian
 * Length bytes and then Payload, each echoed unless board.faults alters it. length_complete
 * decides how many payload bytes to take, and store commits them through on_store, restoring the
 * earlier message if the hook refuses. Run counters, upload state and the clock all live in
 * SimBoard, so reset and power_up clear them together.
 */
#include "sim/sim_board.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void say(std::vector<std::uint8_t>& out, const char* line)
{
    out.insert(out.end(), line, line + std::strlen(line));
}

void say(std::vector<std::uint8_t>& out, const std::string& line)
{
    out.insert(out.end(), line.begin(), line.end());
}

// Counts runs of one byte, for the multi-byte commands (C C C, { x5, > > >).
bool completes_run(SimBoard& board, std::uint8_t byte, int length)
{
    // A different byte starts a new run of length zero, so for example "CC{C" counts one C, not
    // three.
    if (board.run_byte != byte) {
        board.run_byte = byte;
        board.run_length = 0;
    }
    if (++board.run_length < length)
        return false;
    // A completed run starts over, so six C bytes toggle the lock twice rather than at every C
    // after the third.
    board.run_byte = -1;
    board.run_length = 0;
    return true;
}

void idle_byte(SimBoard& board, std::uint8_t byte, std::vector<std::uint8_t>& out)
{
    switch (byte) {
    case 'C':
        if (completes_run(board, byte, 3)) {
            board.programming_locked = !board.programming_locked;
            say(out, board.programming_locked ? SIM_LINE_LOCKED : SIM_LINE_UNLOCKED);
        }
        return;
    case '{':
        if (completes_run(board, byte, 5)) {
            // Memory is emptied before the hook runs, so a refused erase still leaves
            // board.messages empty and only changes the line printed.
            board.messages.clear();
            const bool erased = !board.on_erase || board.on_erase();
            say(out, erased ? SIM_LINE_ERASED : SIM_LINE_MEMORY_FAILED);
        }
        return;
    case '>':
        if (completes_run(board, byte, 3))
            board.state = SimUploadState::Number;
        return;
    default:
        break;
    }
    // Any byte outside the three run commands breaks a pending run.
    board.run_byte = -1;
    board.run_length = 0;
    switch (byte) {
    case '*':
        say(out, SIM_LINE_VERSION);
        break;
    case '<':
        say(out, SIM_LINE_CLOSED);
        break;
    case 'Q':
    case 'R':
    case 'W':
    case 'q':
        // For example 'Q' answers "Comando Q recebido\r"; unlisted bytes get no answer.
        say(out, std::string("Comando ") + static_cast<char>(byte) + " recebido\r");
        break;
    default:
        break;
    }
}

void store(SimBoard& board)
{
    const auto found = board.messages.find(board.number);
    const bool had = found != board.messages.end();
    // The earlier message is copied before operator[] can insert, so a refused store can either
    // restore it or remove the new entry.
    const SimMessage previous = had ? found->second : SimMessage{};
    SimMessage& message = board.messages[board.number];
    message.format = board.format;
    message.payload = board.incoming;
    // The host evens out an odd count: the pad byte after an odd capacity
    // travels and is echoed, but does not fit.
    if (message.payload.size() > board.capacity)
        message.payload.resize(board.capacity);
    // With no on_store hook the store always counts as kept.
    board.store_failed = board.on_store && !board.on_store(board.number, message);
    if (board.store_failed) {
        if (had)
            message = previous;
        else
            board.messages.erase(board.number);
    }
    // Refused or not, the upload is over and the next byte is a command.
    board.state = SimUploadState::Idle;
}

void length_complete(SimBoard& board, std::vector<std::uint8_t>& out)
{
    const std::uint32_t announced = (std::uint32_t{board.length_bytes[0]} << 24) |
                                    (std::uint32_t{board.length_bytes[1]} << 16) |
                                    (std::uint32_t{board.length_bytes[2]} << 8) |
                                    std::uint32_t{board.length_bytes[3]};
    const SimUploadFaults& faults = board.faults;
    // For example, announced 1001 with capacity 1000 takes 1000; the INT32_MAX bound keeps the
    // signed answer non-negative.
    const std::uint32_t taken = std::min({announced, board.capacity, std::uint32_t{INT32_MAX}});
    std::int32_t answer = static_cast<std::int32_t>(taken);
    if (faults.fixed_length_answer)
        answer = faults.length_answer;
    if (!faults.no_length_answer) {
        const auto value = static_cast<std::uint32_t>(answer);
        out.push_back(static_cast<std::uint8_t>(value >> 24));
        out.push_back(static_cast<std::uint8_t>(value >> 16));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value));
        // A negative answer takes nothing: the host sends no payload.
        if (answer < 0) {
            board.state = SimUploadState::Idle;
            return;
        }
    }
    // The host sends the answer rounded up to even, and never more than it
    // announced; a board that answered nothing gets the whole announcement.
    std::int64_t expected = faults.no_length_answer ? std::int64_t{announced} : std::int64_t{answer};
    // Answer 999 of 1000 announced expects 1000, and store trims the pad byte; answer 1001 of 1001
    // expects 1001; an answer above the announcement expects only the announcement.
    if (expected < announced)
        expected += expected & 1;
    else
        expected = announced;
    board.expected = static_cast<std::uint32_t>(expected);
    board.incoming.clear();
    // Nothing expected stores an empty message at once, without entering Payload.
    if (board.expected == 0)
        store(board);
    else
        board.state = SimUploadState::Payload;
}

void payload_byte(SimBoard& board, std::uint8_t byte, std::vector<std::uint8_t>& out)
{
    // The position of this byte, compared against the fault indices.
    const auto index = static_cast<std::int64_t>(board.incoming.size());
    board.incoming.push_back(byte);
    // The last byte is stored before it is echoed, so that a memory that
    // failed withholds that echo and the host sees the upload fail.
    const bool last = board.incoming.size() == board.expected;
    if (last)
        store(board);
    SimUploadFaults& faults = board.faults;
    const bool stopped = faults.stop_echo_at >= 0 && index >= faults.stop_echo_at;
    if (!stopped && index != faults.drop_echo_at && !(last && board.store_failed)) {
        std::uint8_t echo = byte;
        if (index == faults.change_echo_at) {
            echo = faults.changed_echo >= 0 ? static_cast<std::uint8_t>(faults.changed_echo)
                                            : static_cast<std::uint8_t>(byte ^ 0xFF);
            // Clearing the index lets later uploads echo that position unaltered.
            if (faults.change_echo_once)
                faults.change_echo_at = -1;
        }
        out.push_back(echo);
    }
}

}  // namespace

void sim_board_receive(SimBoard& board, std::uint8_t byte, std::uint64_t now_us,
                       std::vector<std::uint8_t>& out)
{
    // Only a strictly later arrival can count as silence, so a clock that stands still or goes
    // back never abandons an upload.
    const bool long_silence =
        now_us > board.last_byte_us && now_us - board.last_byte_us > board.upload_patience_us;
    board.last_byte_us = now_us;
    // The abandoning byte falls through to Idle and is parsed as a command.
    if (board.state != SimUploadState::Idle && long_silence) {
        board.state = SimUploadState::Idle;
        board.incoming.clear();
    }
    const SimUploadFaults& faults = board.faults;
    switch (board.state) {
    case SimUploadState::Idle:
        idle_byte(board, byte, out);
        return;
    case SimUploadState::Number:
        board.number = byte;
        if (!faults.no_number_echo)
            out.push_back(faults.number_echo >= 0 ? static_cast<std::uint8_t>(faults.number_echo) : byte);
        board.state = SimUploadState::Format;
        return;
    case SimUploadState::Format:
        board.format = byte;
        if (!faults.no_format_echo)
            out.push_back(faults.format_echo >= 0 ? static_cast<std::uint8_t>(faults.format_echo) : byte);
        board.length_received = 0;
        board.state = SimUploadState::Length;
        return;
    case SimUploadState::Length:
        // length_received was reset when the format arrived, so the index stays within 0 to 3.
        board.length_bytes[board.length_received++] = byte;
        if (board.length_received == 4)
            length_complete(board, out);
        return;
    case SimUploadState::Payload:
        payload_byte(board, byte, out);
        return;
    }
}

void sim_board_receive(SimBoard& board, std::uint8_t byte, std::vector<std::uint8_t>& out)
{
    // Passing last_byte_us gives a zero gap, so these bytes never abandon an upload.
    sim_board_receive(board, byte, board.last_byte_us, out);
}

void sim_board_reset(SimBoard& board)
{
    // Messages are dropped without calling on_erase.
    board.messages.clear();
    sim_board_power_up(board);
}

void sim_board_power_up(SimBoard& board)
{
    board.programming_locked = true;
    board.run_byte = -1;
    board.run_length = 0;
    board.state = SimUploadState::Idle;
    board.length_received = 0;
    board.expected = 0;
    board.incoming.clear();
    board.last_byte_us = 0;
}
