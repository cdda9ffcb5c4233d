#include "upload/regular_file.h"

#include <sys/stat.h>

std::FILE* open_regular_file(const char* name, const char* mode)
{
    // Opening a device name ("CON", "NUL", "COM1") or a pipe does not wait
    // here; what was opened is then checked, not the name.
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr)
        return nullptr;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        (void)std::fclose(file);  // read only: nothing is lost
        return nullptr;
    }
    return file;
}
