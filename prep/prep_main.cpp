#include <cstdio>
#include <cstring>
#include <exception>

#include "prep/convert_command.h"
#include "prep/list_check.h"
#include "terminal/complaint.h"
#include "terminal/standard_fds.h"
#include "terminal/translation.h"

namespace {

const char* const USAGE =
    "usage: mensagens-prep check [--quiet] [LIST | --file FILE]\n"
    "       mensagens-prep convert IN... [-o DIR] [--format alaw|ulaw|pcm|gsm] [--list FILE]\n"
    "                      [--update-list] [--loudness LUFS] [--no-normalise] [--no-trim] [--force]\n"
    "       mensagens-prep --help | --version\n";

const char* const PATH_HELP =
    "\n"
    "From recordings to a loaded board:\n"
    "  mensagens-prep convert 01-bomdia.mp3 02-menu.ogg espera.flac --list placa/kiru.cfg\n"
    "  cd placa\n"
    "  mensagens-prep check      (convert has checked kiru.cfg; after any edit, check again)\n"
    "  mensagens                 (key 1 loads kiru.cfg)\n";

const char* const CHECK_HELP =
    "\n"
    "check: reads a message list (kiru.cfg when none is named) as the console will load it, with\n"
    "the console's own code, and shows for every line the message number it loads, the file, its\n"
    "format, how long the board plays it, its bytes and its time on the line, or why the console\n"
    "skips or refuses it; every trap found comes with its fix. Names are looked up in the current\n"
    "folder, as the console does.\n"
    "  --file FILE   check one message file instead of a list\n"
    "  --quiet, -q   print only the problems, one line each\n"
    "  exit status   0 all lines load without a warning, 1 warnings only,\n"
    "                2 a line would fail or the list does not open\n";

int run_prep(int argc, char** argv)
{
    keep_standard_fds_open();
    start_translation();
    if (argc >= 2 && std::strcmp(argv[1], "check") == 0)
        return run_check_command(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0)
        return run_convert_command(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        (void)std::fputs(USAGE, stdout);
        (void)std::fputs(CHECK_HELP, stdout);
        (void)std::fputs(CONVERT_HELP, stdout);
        (void)std::fputs(PATH_HELP, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        (void)std::printf("mensagens-prep %s\n", MENSAGENS_VERSION);
        return 0;
    }
    set_complaint_program("mensagens-prep");
    if (argc < 2)
        complain("no command given: check or convert");
    else
        complain("unknown %s '%s': check or convert", argv[1][0] == '-' ? "option" : "command", argv[1]);
    (void)std::fputs(USAGE, stderr);
    (void)std::fputs("Try 'mensagens-prep --help' for more.\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Nothing is thrown on purpose; should the library run out of memory, the
    // operator gets a line, not an abort.
    try {
        return run_prep(argc, argv);
    } catch (const std::exception& failure) {
        (void)std::fprintf(stderr, "mensagens-prep: %s\n", failure.what());
    } catch (...) {
        (void)std::fputs("mensagens-prep: failed\n", stderr);
    }
    return 2;
}
