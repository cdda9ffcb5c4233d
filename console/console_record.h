#pragma once
// What the console keeps in the board record when a record folder is given:
// keys 1, 2 and 3 record each message that reached the board, key 8 the
// erase. Nothing it does shows on the console's output.

#include <string>

#include "link/ftdi_driver.h"
#include "record/board_record.h"
#include "upload/upload.h"

struct ConsoleRecordSettings {
    std::string folder;  // "" : the console writes no file
    std::string program = "mensagens";
};

struct ConsoleRecord {
    RecordWriter writer;
    std::string serial;  // "" : nothing is recorded
    bool failure_told = false;
};

// Once the chosen board is open: the serial number it is recorded under.
// When it has none, or cannot be told, standard error says no record is kept.
void start_console_record(ConsoleRecord& record, const ConsoleRecordSettings& settings, const DeviceChoice& choice);
// The report of the console's loads: lines to the terminal, as always, and
// every message that reached the board to the record.
MessageReport console_record_report(ConsoleRecord& record);
void record_console_erase(ConsoleRecord& record);
