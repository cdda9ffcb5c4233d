/*
 * Computes the line's timeline. sim_line_carry schedules each host byte's arrival and each answer
 * byte's departure and readable tick, queuing answers in in_flight in departure order.
 * sim_line_take_readable pops them once their tick has come. On an instant line, answers skip the
 * queue and go straight to the caller.
 */
#include "sim/sim_line.h"

#include <algorithm>
#include <vector>

std::uint64_t sim_line_readable_at(std::uint64_t left_ns)
{
    // Rounds up to the next 2 ms tick: 3,000,000 gives 4,000,000, while 4,000,000 and 0 stay as
    // they are.
    return (left_ns + SIM_LATENCY_NS - 1) / SIM_LATENCY_NS * SIM_LATENCY_NS;
}

void sim_line_begin(SimLine& line, bool realtime, const SimLineClock& clock)
{
    line = SimLine{};
    line.realtime = realtime;
    line.clock = clock;
    const std::uint64_t now = clock.now_ns();
    line.host_free_ns = now;
    line.board_free_ns = now;
}

std::uint64_t sim_line_carry(SimLine& line, SimBoard& board, const std::uint8_t* bytes, std::size_t count,
                             std::uint64_t now_ns, std::vector<std::uint8_t>& readable)
{
    const std::uint64_t start = std::max(now_ns, line.host_free_ns);
    if (!line.realtime) {
        for (std::size_t i = 0; i < count; ++i)
            sim_board_receive(board, bytes[i], start / 1000, readable);
        line.host_free_ns = start;
        return start;
    }
    std::vector<std::uint8_t> answer;
    for (std::size_t i = 0; i < count; ++i) {
        // Byte i arrives (i+1) byte times after start. With a start of 0, three bytes arrive at
        // 86806, 173612 and 260418, and the host's direction frees at 260418.
        const std::uint64_t arrived = start + (i + std::uint64_t{1}) * SIM_BYTE_NS;
        answer.clear();
        sim_board_receive(board, bytes[i], arrived / 1000, answer);
        for (std::uint8_t byte : answer) {
            // Each answer leaves after both its cause's arrival and the previous answer, so
            // left_ns never decreases.
            const std::uint64_t left = std::max(arrived, line.board_free_ns) + SIM_BYTE_NS;
            line.board_free_ns = left;
            line.in_flight.push_back(SimInFlight{byte, left, sim_line_readable_at(left)});
        }
    }
    line.host_free_ns = start + count * SIM_BYTE_NS;
    return line.host_free_ns;
}

void sim_line_take_readable(SimLine& line, std::uint64_t now_ns, std::vector<std::uint8_t>& out)
{
    while (!line.in_flight.empty() && line.in_flight.front().readable_ns <= now_ns) {
        out.push_back(line.in_flight.front().byte);
        line.in_flight.pop_front();
    }
}

bool sim_line_next_readable(const SimLine& line, std::uint64_t& when_ns)
{
    if (line.in_flight.empty())
        return false;
    when_ns = line.in_flight.front().readable_ns;
    return true;
}
