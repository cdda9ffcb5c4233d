#pragma once
// Descriptors 0, 1 and 2 before a program opens anything.

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so
// that the first file, tty or socket the program opens never takes the place
// of its standard input, output or error: a board's tty read as keys, or a
// message file written with the notes. Every main calls it first. False when
// a closed one could not be filled; the program then goes on as it can.
bool keep_standard_fds_open();
