/*
 * Serves a simulated board on a unix socket, one connection at a time: listen_on binds the path
 * after free_socket_path clears a stale socket, and serve_connection powers the board up, then
 * loops polling the socket, feeding bytes into the SimLine through take_bytes and sending answers
 * whose time has come through give_bytes. wait_ms turns the line's next due answer into the poll
 * time-out so paced answers leave on time. A signal handler sets stop_requested, which both loops
 * check; the device and inode taken after bind decide whether the path is removed at the end.
 */
#include "sim/sim_socket_board.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "sim/sim_line.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

// Written by the signal handler and read by the loops, hence volatile sig_atomic_t.
volatile std::sig_atomic_t stop_requested = 0;

void on_stop(int)
{
    stop_requested = 1;
}

// Without SA_RESTART, so that a stop request ends the wait it comes in.
void catch_stop_signals()
{
    // With no SA_RESTART, accept4 and poll return EINTR when a signal comes, and the loops then
    // see stop_requested.
    struct sigaction action{};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGINT, &action, nullptr);
    (void)sigaction(SIGTERM, &action, nullptr);
    // A peer gone while an answer is written is an unplug, not the board's end.
    (void)std::signal(SIGPIPE, SIG_IGN);
}

// Makes path free for the board's socket: nothing is there, or a socket
// nobody listens on (left by a board that was killed), which goes. Anything
// else stays, and why says what it is.
bool free_socket_path(const std::string& path, const sockaddr_un& address, std::string& why)
{
    struct stat info {};
    // No file at all is the free case; any other lstat failure is reported and the path is left
    // alone.
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        why = tr("it exists and is not a socket; it is left alone");
        return false;
    }
    // Without waiting: a listener whose queue is full does not answer at once.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        why = std::strerror(errno);
        return false;
    }
    // A connect that succeeds, or that would wait (EAGAIN), shows a listener; only ECONNREFUSED
    // shows a socket nobody listens on, which is then removed.
    const int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int failure = errno;
    (void)close(probe);
    if (connected == 0 || failure == EAGAIN) {
        why = tr("another program listens on it");
        return false;
    }
    if (failure != ECONNREFUSED) {
        why = term_format(tr("a socket that cannot be tried (%s); it is left alone"), std::strerror(failure));
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        why = term_format(tr("a stale socket that cannot be removed: %s"), std::strerror(errno));
        return false;
    }
    return true;
}

// The socket the board listens on, and which file it is, so that the board
// removes at the end that socket and nothing put in its place.
struct Listener {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

Listener listen_on(const std::string& path, std::string& why)
{
    Listener listener;
    sockaddr_un address{};
    // The path must fit sun_path with room for the terminating NUL; address is zeroed, so the copy
    // below leaves that NUL in place.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        const auto most = static_cast<unsigned long>(sizeof address.sun_path - 1);
        why = term_format(tr_plural("the name is longer than a socket's name can be (%lu byte)",
                                    "the name is longer than a socket's name can be (%lu bytes)", most),
                          most);
        return listener;
    }
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    if (!free_socket_path(path, address, why))
        return listener;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return listener;
    }
    struct stat info {};
    // A backlog of 1, since connections are served one after another; lstat right after bind
    // records the file that this bind made.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        lstat(path.c_str(), &info) != 0) {
        why = std::strerror(errno);
        close(fd);
        return listener;
    }
    listener.fd = fd;
    listener.device = info.st_dev;
    listener.inode = info.st_ino;
    return listener;
}

enum class Ended { Closed, Unplugged, Stopped };

struct Connection {
    int fd;
    SimLine line;
    std::vector<std::uint8_t> out;  // answers due, not yet taken by the peer
    // Bytes counted towards unplug_after on this connection.
    std::uint64_t received = 0;
};

// Takes what the chip has; false when the peer has closed or failed.
bool take_bytes(Connection& connection, SimBoard& board, std::uint64_t unplug_after, bool& unplug)
{
    std::uint8_t chunk[4096];
    const ssize_t got = read(connection.fd, chunk, sizeof chunk);
    // An interrupted or empty read is not an end: nothing is taken and the connection goes on.
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    auto count = static_cast<std::uint64_t>(got);
    // Cuts the chunk at the limit: with unplug_after 100, 90 received and 30 read, only 10 reach
    // the board and the rest is dropped; reaching the limit exactly also unplugs.
    if (unplug_after > 0 && connection.received + count >= unplug_after) {
        count = unplug_after - connection.received;
        unplug = true;
    }
    sim_line_carry(connection.line, board, chunk, count, connection.line.clock.now_ns(), connection.out);
    connection.received += count;
    return true;
}

// Hands over as much of the due answers as the peer takes now, never waiting.
bool give_bytes(Connection& connection)
{
    // Moves the answers whose time has come from the line into out before sending.
    sim_line_take_readable(connection.line, connection.line.clock.now_ns(), connection.out);
    if (connection.out.empty())
        return true;
    const ssize_t done = send(connection.fd, connection.out.data(), connection.out.size(), MSG_DONTWAIT);
    if (done < 0)
        return errno == EINTR || errno == EAGAIN;
    // A partial send removes only what was sent; the rest waits for the next POLLOUT.
    connection.out.erase(connection.out.begin(), connection.out.begin() + done);
    return true;
}

int wait_ms(const Connection& connection)
{
    std::uint64_t due = 0;
    if (!sim_line_next_readable(connection.line, due))
        return -1;
    const std::uint64_t now = connection.line.clock.now_ns();
    // -1 lets poll wait with no limit while nothing is due; otherwise the time left in whole
    // milliseconds plus one, so the loop does not wake just before the answer is due (1.5 ms left
    // gives 2), and 0 once it is overdue.
    return due <= now ? 0 : static_cast<int>((due - now) / 1'000'000) + 1;
}

Ended serve_connection(int fd, SimBoard& board, bool paced, std::uint64_t unplug_after)
{
    Connection connection{fd, SimLine{}, {}, 0};
    sim_line_begin(connection.line, paced, sim_line_real_clock());
    sim_board_power_up(board);
    while (stop_requested == 0) {
        // POLLOUT only while answers wait, since a peer that can take bytes would otherwise end
        // every poll at once.
        const auto events = static_cast<short>(POLLIN | (connection.out.empty() ? 0 : POLLOUT));
        pollfd entry{fd, events, 0};
        // An interrupted poll falls through, so the loop condition sees a stop request.
        if (poll(&entry, 1, wait_ms(connection)) < 0 && errno != EINTR)
            return Ended::Closed;
        bool unplug = false;
        // A hang-up or error also goes to take_bytes, whose read then returns 0 or fails and ends
        // the connection.
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            !take_bytes(connection, board, unplug_after, unplug))
            return Ended::Closed;
        if (unplug)
            return Ended::Unplugged;
        // Runs on every pass, a time-out included, so paced answers leave when due.
        if (!give_bytes(connection))
            return Ended::Closed;
    }
    return Ended::Stopped;
}

}  // namespace

int sim_socket_board_serve(SimBoard& board, const SimSocketSettings& settings,
                           const std::function<void(const std::string&)>& report)
{
    std::string why;
    const Listener listening = listen_on(settings.path, why);
    if (listening.fd < 0) {
        report(term_format(tr("cannot listen on %s: %s"), settings.path.c_str(), why.c_str()));
        return 1;
    }
    const int listener = listening.fd;
    catch_stop_signals();
    report(term_format(tr("listening on %s"), settings.path.c_str()));
    std::uint64_t unplug_after = settings.unplug_after;
    while (stop_requested == 0) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            report(tr("accept failed"));
            break;
        }
        report(tr("plugged in"));
        const Ended ended = serve_connection(fd, board, settings.paced, unplug_after);
        close(fd);
        if (ended == Ended::Unplugged) {
            const std::string count = std::to_string(unplug_after);
            report(term_format(tr_plural("unplugged after %s byte", "unplugged after %s bytes", unplug_after),
                               count.c_str()));
            // Only the first connection is cut; later ones run until closed or stopped.
            unplug_after = 0;
        } else if (ended == Ended::Closed) {
            report(tr("the chip went away"));
        }
    }
    close(listener);
    struct stat info {};
    // Removes the path only if it is still the socket bound above, not a file put there meanwhile.
    if (lstat(settings.path.c_str(), &info) == 0 && info.st_dev == listening.device && info.st_ino == listening.inode)
        (void)unlink(settings.path.c_str());
    return 0;
}
