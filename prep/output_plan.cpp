/*
 * Works out where convert's outputs go before anything is written. It resolves an output's folder
 * through links, names an output as a console in the list's folder would open it, tells whether
 * two paths reach one file, and afterwards checks that each list entry opens the file actually
 * written. real_folder_of is the shared step: name_from_folder and same_output join its result
 * with the file's own name, so links in the folder are followed while the final name is kept as
 * given.
 */
#include "prep/output_plan.h"

#include <filesystem>
#include <sys/stat.h>

#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace fs = std::filesystem;

std::string real_folder_of(const std::string& path)
{
    std::error_code failed;
    const fs::path parent = fs::path(path).parent_path();
    // An empty parent, as for a bare name like "a.wav", means the current folder.
    const fs::path folder = fs::absolute(parent.empty() ? fs::path(".") : parent, failed);
    // weakly_canonical resolves links in the part of the path that exists and keeps the rest as
    // written, so a folder not yet made still gets a result.
    const fs::path real = fs::weakly_canonical(folder, failed);
    // When a step reports an error, the absolute path is returned with only "." and ".." folded
    // lexically, not resolved.
    return (failed ? folder.lexically_normal() : real).string();
}

std::string name_from_folder(const std::string& output, const std::string& list_folder)
{
    std::error_code failed;
    // The output's folder resolved as the list's is: a name worked out from
    // the link's own path would lead elsewhere from the real folder.
    const fs::path file = fs::path(real_folder_of(output)) / fs::path(output).filename();
    // Relative names may climb: output /m/b/x.wav from list folder /m/a gives ../b/x.wav; an empty
    // result means no relative form exists, so the absolute name is used.
    const fs::path relative = file.lexically_relative(fs::path(list_folder));
    return relative.empty() ? file.string() : relative.string();
}

bool same_output(const std::string& a, const std::string& b)
{
    std::error_code failed;
    const fs::path real_a = fs::path(real_folder_of(a)) / fs::path(a).filename();
    const fs::path real_b = fs::path(real_folder_of(b)) / fs::path(b).filename();
    if (real_a == real_b)
        return true;
    struct stat info_a {};
    struct stat info_b {};
    // Differently resolved paths can still be hard links of one existing file, matched by device
    // and inode; a file that does not exist yet can only match by path.
    return stat(a.c_str(), &info_a) == 0 && stat(b.c_str(), &info_b) == 0 && info_a.st_dev == info_b.st_dev &&
           info_a.st_ino == info_b.st_ino;
}

std::string entry_mismatch(const std::string& list_folder, const std::vector<WrittenEntry>& entries)
{
    for (const WrittenEntry& entry : entries) {
        const fs::path name(entry.name);
        // Relative names are taken from the list's folder, as the console opens them; device and
        // inode then compare the files themselves, whatever the names.
        const std::string opened = name.is_absolute() ? entry.name : (fs::path(list_folder) / name).string();
        struct stat written {};
        struct stat found {};
        if (stat(entry.output.c_str(), &written) != 0)
            return term_format(tr("%s: the message file written is gone"), entry.name.c_str());
        if (stat(opened.c_str(), &found) != 0)
            return term_format(tr("%s: no such file from the list's folder %s"), entry.name.c_str(),
                               list_folder.c_str());
        if (found.st_dev != written.st_dev || found.st_ino != written.st_ino)
            return term_format(tr("%s: from the list's folder %s this name opens another file than %s"),
                               entry.name.c_str(), list_folder.c_str(), entry.output.c_str());
    }
    return {};
}
