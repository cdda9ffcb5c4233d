/*
 * Names a board by its folder's last path component, resolved as far as the path exists.
 */
#include "sim/sim_board_serial.h"

#include <filesystem>

std::string sim_board_serial(const std::string& folder)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(folder, error);
    // Canonicalising failed, so fall back to an absolute path tidied only lexically.
    if (error)
        path = std::filesystem::absolute(folder, error).lexically_normal();
    // A trailing separator leaves an empty filename, so the parent's name is used: "x/" gives "x".
    if (!path.has_filename())
        path = path.parent_path();
    return path.filename().string();
}
