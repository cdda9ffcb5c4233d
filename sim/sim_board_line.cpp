/*
 * Carries one host byte over a paced line: it reaches the board one byte time after the outgoing
 * direction is free, and each answer byte queues behind the previous one on the way back, then
 * waits out the latency.
 */
#include "sim/sim_board_line.h"

#include <algorithm>
#include <vector>

void sim_line_carry(SimLineModel& line, SimBoard& board, std::uint8_t byte, double now_us,
                    std::deque<SimDelivery>& deliveries)
{
    const double arrival = std::max(line.out_free_us, now_us) + line.pace.byte_us;
    line.out_free_us = arrival;
    std::vector<std::uint8_t> answer;
    sim_board_receive(board, byte, answer);
    for (std::uint8_t answered : answer) {
        // Example with byte_us 86.8, latency 2000 and an idle line: a byte arriving at 86.8 with
        // two answers sends them at 173.6 and 260.4, due at 2173.6 and 2260.4.
        line.back_free_us = std::max(line.back_free_us, arrival) + line.pace.byte_us;
        deliveries.push_back(SimDelivery{line.back_free_us + line.pace.latency_us, answered});
    }
}
