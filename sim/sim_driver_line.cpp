/*
 * Drives a world's paced line from the driver's calls. Each step reads the line's clock, mirrors
 * it into the world's now_us, and moves answers whose readable tick has come into rx. Writes sleep
 * until their last byte has arrived, and reads and waits sleep toward the next readable answer or
 * their deadline. sim_line_start gives the line its clock and must come first.
 */
#include <algorithm>
#include <vector>

#include "sim/sim_line.h"
#include "sim/sim_world.h"

namespace {

std::uint64_t line_now(SimWorld& world)
{
    const std::uint64_t now = world.line.clock.now_ns();
    // Kept in whole microseconds: 2,500,700 ns gives 2500.
    world.now_us = now / 1000;
    return now;
}

}  // namespace

void sim_line_start(SimWorld& world, const SimLineClock& clock)
{
    sim_line_begin(world.line, true, clock);
    line_now(world);
}

void sim_line_deliver(SimWorld& world)
{
    std::vector<std::uint8_t> readable;
    sim_line_take_readable(world.line, line_now(world), readable);
    world.rx.insert(world.rx.end(), readable.begin(), readable.end());
}

void sim_line_write(SimWorld& world, const std::uint8_t* bytes, std::uint32_t count)
{
    SimLine& line = world.line;
    std::vector<std::uint8_t> readable;  // stays empty: the line is paced
    // Sleeps until the arrival time of the last byte returned by the carry, then refreshes now_us.
    line.clock.sleep_until_ns(sim_line_carry(line, world.board, bytes, count, line_now(world), readable));
    line_now(world);
}

std::uint32_t sim_line_read(SimWorld& world, std::uint8_t* buffer, std::uint32_t count)
{
    SimLine& line = world.line;
    const bool timed = world.read_timeout_ms > 0;
    // A time-out of 0 means no deadline: the loop then ends as soon as nothing is in flight.
    // Example: 100 ms at a now of 5e9 ns gives a deadline of 5.1e9.
    const std::uint64_t deadline = line_now(world) + std::uint64_t{world.read_timeout_ms} * 1'000'000;
    for (;;) {
        sim_line_deliver(world);
        if (world.rx.size() >= count)
            break;
        const std::uint64_t now = world.line.clock.now_ns();
        if (line.in_flight.empty() && !timed)
            break;
        if (timed && now >= deadline)
            break;
        // Wake at the next answer's readable tick, capped by the deadline. With nothing in flight,
        // sleep to the deadline.
        std::uint64_t until = line.in_flight.empty() ? deadline : line.in_flight.front().readable_ns;
        if (timed)
            until = std::min(until, deadline);
        line.clock.sleep_until_ns(until);
    }
    const auto taken = static_cast<std::uint32_t>(std::min<std::size_t>(count, world.rx.size()));
    std::copy_n(world.rx.begin(), taken, buffer);
    world.rx.erase(world.rx.begin(), world.rx.begin() + taken);
    return taken;
}

void sim_line_purge(SimWorld& world)
{
    sim_line_deliver(world);
    world.rx.clear();
    const std::uint64_t now = world.line.clock.now_ns();
    std::deque<SimInFlight>& in_flight = world.line.in_flight;
    // Drops answers that have fully left the board by now; those still leaving survive the purge.
    // in_flight is in order of left_ns, because each answer leaves after the previous one, so
    // stopping at the first later byte is enough.
    while (!in_flight.empty() && in_flight.front().left_ns <= now)
        in_flight.pop_front();
}

void sim_line_wait(SimWorld& world, std::intptr_t key_wait, std::uint32_t max_ms)
{
    sim_line_deliver(world);
    if (!world.rx.empty())
        return;
    const SimLine& line = world.line;
    std::uint64_t until = line.clock.now_ns() + std::uint64_t{max_ms} * 1'000'000;
    // The wait ends early at the next answer's readable tick.
    if (!line.in_flight.empty())
        until = std::min(until, line.in_flight.front().readable_ns);
    if (key_wait != -1)
        line.clock.wait_input_until_ns(key_wait, until);
    else
        line.clock.sleep_until_ns(until);
    sim_line_deliver(world);
}
