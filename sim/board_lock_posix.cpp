#include "sim/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The lock is flock on the folder itself: no file is left behind, and it goes
// with the descriptor, even when the process is killed.
struct BoardLock {
    int fd;
};

void BoardLockRelease::operator()(BoardLock* lock) const
{
    (void)close(lock->fd);  // releases the lock; nothing was written
    delete lock;
}

BoardLockHandle board_lock_take(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        (void)close(fd);
        return nullptr;
    }
    return BoardLockHandle(new BoardLock{fd});
}
