#pragma once
// `mensagens-prep convert`: any recording to a message file the board plays right.

// Returns the exit status.
int run_convert_command(int argc, char** argv);
