/*
 * Runs a simulated board on the master side of a pseudo-terminal in a thread of its own, so a host
 * program can open the slave path as a serial port. sim_tty_board_start opens the pair and a wake
 * pipe and starts run_board, which waits in ppoll on the pipe, the master and the line's next due
 * answer. What the host writes is kept in received and, while answering is set, carried on the
 * line; board.mutex guards the line and received against the caller's thread in sim_tty_board_say
 * and the readers. sim_tty_board_stop sets stopping, wakes the thread through the pipe, joins it
 * and closes every descriptor.
 */
#include "sim/sim_tty_board.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Gives up only when the board is stopped, so that a host that never reads
// cannot keep the thread from ending.
void write_all(SimTtyBoard& board, const std::uint8_t* bytes, std::size_t count)
{
    const int fd = board.master_fd;
    // stopping is checked on every pass, so a write blocked by a host that never reads gives up
    // once the board stops.
    while (count > 0 && !board.stopping.load()) {
        const ssize_t done = write(fd, bytes, count);
        if (done < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd entry{fd, POLLOUT, 0};
                // Waits at most 10 ms for room, so stopping is seen soon after it is set.
                poll(&entry, 1, 10);
                continue;
            }
            return;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

// Takes what the host has written and puts it on the line to the board;
// answers readable at once go back at once.
void take_bytes(SimTtyBoard& board)
{
    std::uint8_t chunk[4096];
    const ssize_t got = read(board.master_fd, chunk, sizeof chunk);
    // Nothing read, or the non-blocking master has nothing now: nothing changes.
    if (got <= 0)
        return;
    const auto count = static_cast<std::size_t>(got);
    std::vector<std::uint8_t> answer;
    std::lock_guard<std::mutex> lock(board.mutex);
    // Every byte is kept, also while the board does not answer.
    board.received.insert(board.received.end(), chunk, chunk + count);
    if (board.answering)
        sim_line_carry(board.line, board.board, chunk, count, board.line.clock.now_ns(), answer);
    // With answering off, answer stays empty and nothing is written.
    write_all(board, answer.data(), answer.size());
}

void deliver_due(SimTtyBoard& board)
{
    std::vector<std::uint8_t> due;
    std::lock_guard<std::mutex> lock(board.mutex);
    sim_line_take_readable(board.line, board.line.clock.now_ns(), due);
    write_all(board, due.data(), due.size());
}

// How long the board may sleep before an answer is due; false: until woken.
bool next_wait(SimTtyBoard& board, timespec& wait)
{
    std::uint64_t due = 0;
    std::lock_guard<std::mutex> lock(board.mutex);
    if (!sim_line_next_readable(board.line, due))
        return false;
    const std::uint64_t now = board.line.clock.now_ns();
    // An overdue answer gives a zero wait, so ppoll returns at once.
    const std::uint64_t left = due > now ? due - now : 0;
    wait.tv_sec = static_cast<time_t>(left / 1'000'000'000);
    wait.tv_nsec = static_cast<long>(left % 1'000'000'000);
    return true;
}

void run_board(SimTtyBoard& board)
{
    // Wake-ups on time matter more here than the power that timer slack saves.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (!board.stopping.load()) {
        timespec wait{};
        timespec* limit = nullptr;
        if (next_wait(board, wait)) {
            limit = &wait;
        } else if (!board.reading.load()) {
            wait.tv_nsec = 5000000L;
            limit = &wait;
        }
        pollfd entries[2] = {{board.wake_fds[0], POLLIN, 0},
                             {board.master_fd, static_cast<short>(board.reading.load() ? POLLIN : 0), 0}};
        ppoll(entries, 2, limit, nullptr);
        if ((entries[0].revents & POLLIN) != 0) {
            char token = 0;
            // Takes the one token sim_tty_board_stop writes; the loop condition then sees
            // stopping.
            if (read(board.wake_fds[0], &token, 1) < 0)
                continue;
        }
        if ((entries[1].revents & POLLIN) != 0)
            take_bytes(board);
        // Runs on every pass, so an answer becomes due also after a time-out with no input.
        deliver_due(board);
    }
}

}  // namespace

bool sim_tty_board_start(SimTtyBoard& board, bool paced)
{
    board.master_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (board.master_fd < 0)
        return false;
    const char* name = nullptr;
    if (grantpt(board.master_fd) != 0 || unlockpt(board.master_fd) != 0 ||
        (name = ptsname(board.master_fd)) == nullptr) {
        close(board.master_fd);
        board.master_fd = -1;
        return false;
    }
    board.slave_path = name;
    board.slave_fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (board.slave_fd < 0 || pipe2(board.wake_fds, O_CLOEXEC) != 0) {
        sim_tty_board_stop(board);
        return false;
    }
    // Non-blocking, so take_bytes returns when the host has nothing and write_all sees EAGAIN
    // instead of blocking with the mutex held.
    fcntl(board.master_fd, F_SETFL, fcntl(board.master_fd, F_GETFL) | O_NONBLOCK);
    sim_line_begin(board.line, paced, sim_line_real_clock());
    board.stopping.store(false);
    board.thread = std::thread(run_board, std::ref(board));
    return true;
}

void sim_tty_board_stop(SimTtyBoard& board)
{
    // Only a running thread is stopped and joined; after a failed start this just closes what was
    // opened.
    if (board.thread.joinable()) {
        board.stopping.store(true);
        const char token = 's';
        // Without the token the thread could sleep in ppoll with no limit, reading on and nothing
        // due, and join would never return.
        if (write(board.wake_fds[1], &token, 1) != 1)
            std::abort();
        board.thread.join();
    }
    for (int* fd : {&board.master_fd, &board.slave_fd, &board.wake_fds[0], &board.wake_fds[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void sim_tty_board_say(SimTtyBoard& board, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(board.mutex);
    write_all(board, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> sim_tty_board_received(SimTtyBoard& board)
{
    std::lock_guard<std::mutex> lock(board.mutex);
    return board.received;
}

bool sim_tty_board_wait_received(SimTtyBoard& board, std::size_t count, int max_ms)
{
    // Checks every 2 ms, about max_ms in all; a max_ms of 0 still checks once.
    for (int waited = 0; waited <= max_ms; waited += 2) {
        {
            std::lock_guard<std::mutex> lock(board.mutex);
            if (board.received.size() >= count)
                return true;
        }
        usleep(2000);
    }
    return false;
}
