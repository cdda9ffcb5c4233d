/*
 * SIGINT, SIGTERM and SIGHUP run a handler that only sets an atomic flag, which
 * interrupt_requested reads; interrupt_release puts the default actions back.
 */
#include <atomic>
#include <csignal>
#include <unistd.h>

#include "terminal/unattended.h"

namespace {

std::atomic<bool> requested{false};

void on_signal(int)
{
    requested.store(true);
}

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void interrupt_catch()
{
    // Cleared on each catch, so that an interrupt from an earlier run does not end the next one.
    requested.store(false);
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : SIGNALS)
        sigaction(signal_number, &action, nullptr);
}

void interrupt_release()
{
    for (int signal_number : SIGNALS)
        (void)std::signal(signal_number, SIG_DFL);
}

bool interrupt_requested()
{
    return requested.load();
}

bool stream_is_terminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

void stream_keep_bytes(std::FILE*) {}
