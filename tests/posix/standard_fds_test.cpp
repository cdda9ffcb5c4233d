#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "terminal/standard_fds.h"

namespace {

// In a child, closes the descriptors of closed (bit n: descriptor n), keeps
// them open and then opens a file: exit status 0 when 0, 1 and 2 are all on
// the null device or where they were, and the file took none of them.
int child_status(unsigned closed)
{
    const pid_t child = fork();
    if (child == 0) {
        struct stat null_device {};
        if (stat("/dev/null", &null_device) != 0)
            _exit(10);
        for (int fd = 0; fd <= 2; ++fd) {
            if ((closed & (1U << fd)) != 0)
                (void)close(fd);
        }
        if (!keep_standard_fds_open())
            _exit(11);
        const int opened = open("/dev/zero", O_RDONLY);
        if (opened <= 2)
            _exit(12);
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat info {};
            if (fstat(fd, &info) != 0)
                _exit(13);
            if ((closed & (1U << fd)) != 0 && info.st_rdev != null_device.st_rdev)
                _exit(14);
        }
        _exit(0);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(StandardFds, ClosedOnesAreFilledWithTheNullDevice)
{
    for (unsigned closed = 0; closed < 8; ++closed) {
        SCOPED_TRACE(closed);
        EXPECT_EQ(child_status(closed), 0);
    }
}

}  // namespace
