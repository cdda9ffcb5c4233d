/*
 * Reports the POSIX shell as the one suggested commands are quoted for.
 */
#include "terminal/shell_words.h"

CommandShell command_shell()
{
    return CommandShell::POSIX;
}
