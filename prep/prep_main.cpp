#include <cstdio>
#include <cstring>

#include "prep/convert_command.h"
#include "prep/list_check.h"

namespace {

const char* const USAGE =
    "usage: mensagens-prep check [--quiet] [LIST | --file FILE]\n"
    "       mensagens-prep convert IN... [-o DIR] [--format alaw|ulaw|pcm|gsm] [--list FILE]\n"
    "       mensagens-prep --help | --version\n";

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
