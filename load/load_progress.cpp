/*
 * Builds one board's progress line from a ProgressView: the board's name, the message under way,
 * bytes sent of the total with a percentage, then either the board's end state or an estimate of
 * the time left.
 */
#include "load/load_progress.h"

#include <cmath>

#include "terminal/terminal.h"
#include "terminal/translation.h"

std::string progress_line(const ProgressView& view)
{
    // The serial number names the board when it has one, otherwise the backend's device name.
    const std::string name = view.board.serial.empty() ? view.board.device : view.board.serial;
    // An empty total counts as done; otherwise 12000 of 48000 bytes gives 12000*100/48000 = 25.
    const int percent = view.total > 0 ? static_cast<int>(view.sent * 100 / view.total) : 100;
    std::string left = "--:--";
    if (view.sent > 0 && view.elapsed > 0) {
        // Extrapolates the pace so far: 12 s for 12000 of 48000 bytes leaves 12*36000/12000 = 36
        // s, printed "0:36".
        const double seconds = view.elapsed * static_cast<double>(view.total - view.sent) / static_cast<double>(view.sent);
        const long whole = std::lround(seconds);
        left = term_format("%ld:%02ld", whole / 60, whole % 60);
    }
    const std::string line = term_format(tr("%s  message %d of %d  %lld/%lld bytes  %3d%%"), name.c_str(),
                                         view.message, view.messages, static_cast<long long>(view.sent),
                                         static_cast<long long>(view.total), percent);
    // Once the board has ended, its state replaces the time left.
    if (view.state[0] != '\0')
        return line + "  " + view.state;
    // TRANSLATORS: the time a board's load still needs, as "0:36" or "--:--".
    return line + "  " + term_format(tr("%s left"), left.c_str());
}
