#include "upload/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* open_regular_file(const char* name, const char* mode)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer that may never
    // come; what was opened is then checked, not the name, so nothing can be
    // swapped in between.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        (void)close(fd);  // read only: nothing is lost
        return nullptr;
    }
    std::FILE* file = fdopen(fd, mode);
    if (file == nullptr)
        (void)close(fd);
    return file;
}
