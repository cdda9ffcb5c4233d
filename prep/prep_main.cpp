#include <cstdio>
#include <cstring>

#include "prep/convert_command.h"
#include "prep/list_check.h"

namespace {

const char* const USAGE =
    "usage: mensagens-prep check [--quiet] [LIST | --file FILE]\n"
    "       mensagens-prep convert IN... [-o DIR] [--format alaw|ulaw|pcm|gsm] [--list FILE]\n"
    "                      [--loudness LUFS] [--no-normalise] [--no-trim] [--force]\n"
    "       mensagens-prep --help | --version\n"
    "\n"
    "check reads a message list (kiru.cfg by default) as the console will and\n"
    "reports what each line loads; convert turns any recording into a message file\n"
    "the board plays at the right speed (mensagens-prep convert --help).\n"
    "From a phone recording to the board:\n"
    "  mensagens-prep convert 01-bomdia.mp3 02-menu.ogg -o placa --list placa/kiru.cfg\n"
    "  mensagens-prep check placa/kiru.cfg\n"
    "  cd placa && mensagens      (key 1 loads kiru.cfg)\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "check") == 0)
        return run_check_command(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0)
        return run_convert_command(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        (void)std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        (void)std::printf("mensagens-prep %s\n", MENSAGENS_VERSION);
        return 0;
    }
    (void)std::fputs(USAGE, stderr);
    return 2;
}
