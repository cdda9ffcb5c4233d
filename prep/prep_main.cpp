#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "prep/convert_command.h"
#include "prep/list_check.h"
#include "terminal/command_line.h"
#include "terminal/complaint.h"
#include "terminal/standard_fds.h"
#include "terminal/terminal.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"

namespace {

// The help's first paragraph is the synopsis a wrong command line shows.
// TRANSLATORS: mensagens-prep's synopsis: keep the commands and options, and the lines' alignment.
const char* const USAGE = tr_noop("usage: mensagens-prep check [--quiet] [LIST | --file FILE]\n"
    "       mensagens-prep convert IN... [-o DIR] [--format alaw|ulaw|pcm|gsm] [--list FILE]\n"
    "                      [--update-list] [--loudness LUFS] [--no-normalise] [--no-trim] [--force]\n"
    "       mensagens-prep --help | --version\n");

// TRANSLATORS: the end of mensagens-prep's help: keep the commands, and the blank line before it.
const char* const PATH_HELP = tr_noop("\n"
    "From recordings to a loaded board:\n"
    "  mensagens-prep convert 01-bomdia.mp3 02-menu.ogg espera.flac --list placa/kiru.cfg\n"
    "  cd placa\n"
    "  mensagens-prep check      (convert has checked kiru.cfg; after any edit, check again)\n"
    "  mensagens                 (key 1 loads kiru.cfg)\n");

// TRANSLATORS: the check's part of mensagens-prep's help: keep the options, the blank line before it,
// and the columns (lines under 80 characters).
const char* const CHECK_HELP = tr_noop("\n"
    "check: reads a message list (kiru.cfg when none is named) as the console will load it, with\n"
    "the console's own code, and shows for every line the message number it loads, the file, its\n"
    "format, how long the board plays it, its bytes and its time on the line, or why the console\n"
    "skips or refuses it; every trap found comes with its fix. Names are looked up in the current\n"
    "folder, as the console does.\n"
    "  --file FILE   check one message file instead of a list\n"
    "  --quiet, -q   print only the problems, one line each\n"
    "  exit status   0 all lines load without a warning, 1 warnings only,\n"
    "                2 a line would fail or the list does not open\n");

int run_prep(int argc, char** argv)
{
    keep_standard_fds_open();
    start_translation();
    if (argc >= 2 && std::strcmp(argv[1], "check") == 0)
        return run_check_command(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0)
        return run_convert_command(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        write_text(stdout, std::string(tr(USAGE)) + tr(CHECK_HELP) + tr(CONVERT_HELP) + tr(PATH_HELP));
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        (void)std::printf("mensagens-prep %s\n", MENSAGENS_VERSION);
        return 0;
    }
    set_complaint_program("mensagens-prep");
    if (argc < 2)
        complain("%s", tr("no command given: check or convert"));
    else if (argv[1][0] == '-')
        complain(tr("unknown option '%s': check or convert"), argv[1]);
    else
        complain(tr("unknown command '%s': check or convert"), argv[1]);
    write_text(stderr, short_usage(std::string(tr(USAGE)) + tr(CHECK_HELP), "mensagens-prep"));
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
        write_text(stderr, term_format("mensagens-prep: %s\n", failure.what()));
    } catch (...) {
        write_text(stderr, term_format("mensagens-prep: %s\n", tr("failed")));
    }
    return 2;
}
