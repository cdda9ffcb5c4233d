#pragma once
// One board folder, one simulated board: a lock on the folder that lasts as
// long as the handle that holds it.

#include <memory>
#include <string>

struct BoardLock;
struct BoardLockRelease {
    void operator()(BoardLock* lock) const;
};
using BoardLockHandle = std::unique_ptr<BoardLock, BoardLockRelease>;

// Takes the lock on an existing folder without waiting; nullptr when another
// holder has it or the folder cannot be opened.
BoardLockHandle board_lock_take(const std::string& folder);
