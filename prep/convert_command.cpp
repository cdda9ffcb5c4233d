#include "prep/convert_command.h"

int run_convert_command(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    return 2;
}
