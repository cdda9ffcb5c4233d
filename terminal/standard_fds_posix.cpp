#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "terminal/standard_fds.h"

bool keep_standard_fds_open()
{
    bool kept = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one, the lower ones being open.
        const int opened = open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened != fd) {
            if (opened >= 0)
                (void)close(opened);
            kept = false;
        }
    }
    return kept;
}
