#include "prep/list_check.h"

int check_list(const char* list_path, std::FILE* out, bool quiet)
{
    (void)list_path;
    (void)out;
    (void)quiet;
    return CHECK_FAILS;
}

int run_check_command(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return CHECK_FAILS;
}
