// Runs a program in a terminal of its own, as an operator's terminal: its
// standard input, output and error are a pseudo-terminal; what comes on
// pty_run's standard input is typed into it, and what it prints is copied to
// pty_run's standard output. When it has ended, says on standard error whether
// it left the terminal's settings as it found them, and ends with its status.
// The real-driver guest has no script(1) or terminal emulator.
// usage: pty_run PROGRAM [ARGUMENT...]

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void copy_out(int from)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(from, chunk, sizeof chunk);
        if (got <= 0)
            return;
        if (write(STDOUT_FILENO, chunk, static_cast<std::size_t>(got)) != got)
            return;
    }
}

int run(char** command)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    // Kept open here, so that the settings can still be read once the program is gone.
    const int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios before{};
    if (slave < 0 || tcgetattr(slave, &before) != 0) {
        (void)std::fputs("pty_run: no pseudo-terminal\n", stderr);
        return 125;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 ||
            dup2(slave, 2) < 0)
            _exit(126);
        execvp(command[0], command);
        _exit(127);
    }
    (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    bool input_open = true;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        pollfd entries[2] = {{master, POLLIN, 0}, {STDIN_FILENO, static_cast<short>(input_open ? POLLIN : 0), 0}};
        (void)poll(entries, 2, 50);
        if ((entries[0].revents & POLLIN) != 0)
            copy_out(master);
        if ((entries[1].revents & (POLLIN | POLLHUP)) != 0) {
            char keys[256];
            const ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
            input_open = got > 0 && write(master, keys, static_cast<std::size_t>(got)) == got;
        }
    }
    copy_out(master);
    termios after{};
    const bool restored = tcgetattr(slave, &after) == 0 && same_settings(before, after);
    (void)std::fputs(restored ? "pty_run: terminal restored\n" : "pty_run: terminal left changed\n", stderr);
    close(slave);
    close(master);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fputs("usage: pty_run PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    return run(argv + 1);
}
