#pragma once
// Everything a load sends, read and checked before any board is touched: the
// list's entries in the order key 1 sends them, duplicates included, each
// with its payload as the board receives it.

#include <functional>
#include <string>
#include <vector>

#include "upload/upload.h"

struct PlannedMessage {
    int number = 0;  // the board's number: the entry's low 8 bits
    std::string file;
    MessagePayload payload;
    std::string sha256;  // of the n payload bytes, without a pad byte
};

struct LoadPlan {
    std::vector<PlannedMessage> messages;
    std::int64_t total_bytes = 0;  // of every payload, as announced to the boards
};

enum PlanResult : int {
    PLAN_OK = 0,
    PLAN_REFUSED = 2,  // the list or a file would be refused, or a warning under strict
};

// Reads list_name and every file it loads, from the current folder. Warnings
// and refusals go to say, one line each, with the console's reason and the
// check's explanation.
int plan_load(const std::string& list_name, bool strict, const std::function<void(const std::string&)>& say,
              LoadPlan& plan);
