#pragma once

#include <cstddef>

#include "link/board_link.h"
#include "upload/upload.h"

// The console reads at most this many lines of a list.
inline constexpr int LIST_MOST_LINES = 60;
// One line: 99 characters and the terminator.
inline constexpr std::size_t LIST_LINE_SIZE = 100;

// What the loader makes of one line it reads.
enum class ListLineKind {
    COMMENT,  // starts with '*'
    IGNORED,  // no colon among its first five characters
    ENTRY,    // a message number field, a colon, a file name
};

// One line as the loader reads it: at most 99 characters, the rest of a longer
// line coming as the next line.
struct ListLine {
    int read = 0;          // the loader's count of lines read, from 1
    int line = 0;          // line of the file, counted by line feeds, from 1
    int piece = 0;         // 0, or 1, 2, ... for the rest of a cut line
    bool cut = false;      // 99 characters without the line feed: the rest is the next read
    bool past_limit = false;  // after the 60th read: the loader never reads it
    bool lone_cr = false;  // holds a carriage return that ends no line
    ListLineKind kind = ListLineKind::IGNORED;
    char text[LIST_LINE_SIZE] = {};  // without its line feed
    std::size_t length = 0;
    const char* file_name = nullptr;  // an entry's name, within text
    bool has_number = false;  // the entry's number field held a number
    int number = 0;           // the message number the entry goes to
};

// Hands each line of a list to visit, in file order, as the loader reads them;
// the lines after the 60th too when read_past_limit. A non-zero result of
// visit stops the reading and is returned. Returns 1 when the list does not
// open (nothing reported), 0 at its end.
using ListLineVisitor = int (*)(const ListLine& line, void* context);
int read_message_list(const char* list_file_name, bool read_past_limit, ListLineVisitor visit, void* context);

// Uploads every entry of a list file; 0 when the list was worked through
// (entries may have failed), 1 when it did not open, 3, 4 or 5 when an upload
// stopped it. Its lines and each message's outcome go to report.
int load_message_list(BoardLink& link, const char* list_file_name, const MessageReport& report = {});
