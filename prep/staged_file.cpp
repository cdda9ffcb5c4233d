/*
 * Writes a file through a hidden temporary beside its target so the target only ever appears
 * whole. stage_file creates ".NAME.XXXXXX" in the target's folder, write_staged appends bytes to
 * it, and either commit_staged or discard_staged ends it. Keeping the temporary in the same folder
 * lets the commit put it in place with one rename or link. Commit and discard both reset fd to -1
 * and clear temporary, so calling discard after either is harmless.
 */
#include "prep/staged_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace fs = std::filesystem;

bool stage_file(const std::string& path, StagedFile& file, std::string& error)
{
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
    // a literal prepended to a temporary string.
    std::string hidden(1, '.');
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    file.path = path;
    file.temporary = (folder / hidden).string();
    // mkstemp replaces the XXXXXX in the string's own buffer, so file.temporary ends up holding
    // the real name; the file is created exclusively.
    file.fd = mkstemp(file.temporary.data());
    if (file.fd < 0) {
        error = term_format(tr("cannot write in its folder: %s"), std::strerror(errno));
        file.temporary.clear();
        return false;
    }
    // The umask can only be read by setting it, so it is set to 0 and restored at once; the file
    // then gets the mode a plain create would, e.g. 0644 under umask 022.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(file.fd, 0666 & ~mask) != 0) {
        error = term_format(tr("cannot write: %s"), std::strerror(errno));
        discard_staged(file);
        return false;
    }
    return true;
}

bool write_staged(StagedFile& file, const void* bytes, std::size_t size, std::string& error)
{
    const auto* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t wrote = write(file.fd, next, size);
        // Interrupted before any byte was written: the same write is tried again.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write of zero bytes is reported as a full disk rather than retried, so the loop
            // cannot spin.
            error = term_format(tr("cannot write: %s"), std::strerror(wrote < 0 ? errno : ENOSPC));
            return false;
        }
        next += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool commit_staged(StagedFile& file, bool replace, std::string& error)
{
    const int fd = file.fd;
    // The descriptor is forgotten before closing, so even a failed close is never repeated by
    // discard_staged.
    file.fd = -1;
    bool ok = close(fd) == 0;
    if (!ok)
        error = term_format(tr("cannot write: %s"), std::strerror(errno));
    if (ok) {
        // rename replaces an existing target; link fails with EEXIST when the target exists, so
        // without replace nothing is overwritten and the temporary name is then removed.
        ok = replace ? rename(file.temporary.c_str(), file.path.c_str()) == 0
                     : link(file.temporary.c_str(), file.path.c_str()) == 0;
        if (!ok)
            error = errno == EEXIST ? std::string(tr("exists (--force replaces it)"))
                                    : term_format(tr("cannot write: %s"), std::strerror(errno));
    }
    // After a rename there is nothing left under the temporary name.
    if (!ok || !replace)
        (void)unlink(file.temporary.c_str());
    file.temporary.clear();
    return ok;
}

void discard_staged(StagedFile& file)
{
    if (file.fd >= 0)
        (void)close(file.fd);
    file.fd = -1;
    if (!file.temporary.empty())
        (void)unlink(file.temporary.c_str());
    file.temporary.clear();
}
