#include "record/record_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/translation.h"

std::string default_record_folder(bool simulator)
{
    const std::string own = simulator ? "/mensagens-sim/boards" : "/mensagens/boards";
    // XDG_STATE_HOME counts only as an absolute path; a relative
    // one is ignored.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return state + own;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home + std::string("/.local/state") + own;
    return {};
}

std::string record_host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

int append_record_line(const std::string& path, const std::string& line, std::string& error)
{
    // O_APPEND puts every write at the end as one step, so lines of processes
    // writing at once never mix; O_NONBLOCK keeps a FIFO in its place from
    // holding the open.
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return 1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = tr("not a regular file");
        (void)close(fd);  // nothing written
        return 1;
    }
    std::string whole = line;
    // A last line that lost its end (a full disk, an editor) would swallow
    // this one.
    char last = '\n';
    if (info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        whole.insert(whole.begin(), '\n');
    const ssize_t written = write(fd, whole.data(), whole.size());
    const int write_error = errno;
    const bool closed = close(fd) == 0;
    if (written != static_cast<ssize_t>(whole.size())) {
        error = written < 0 ? std::strerror(write_error) : tr("the line was cut short");
        return 1;
    }
    if (!closed) {
        error = std::strerror(errno);
        return 1;
    }
    return 0;
}
