#include "sim/board_lock.h"

#include <windows.h>

// A hidden file in the folder that nobody else may open while it is open, and
// that goes when its handle closes, even when the process is killed.
struct BoardLock {
    HANDLE file;
};

void BoardLockRelease::operator()(BoardLock* lock) const
{
    CloseHandle(lock->file);
    delete lock;
}

BoardLockHandle board_lock_take(const std::string& folder)
{
    const std::string path = folder + "\\.lock";
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    return BoardLockHandle(new BoardLock{file});
}
