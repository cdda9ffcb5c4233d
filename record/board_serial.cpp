/*
 * Finds the serial number of the board whose record is to be written. A serial given in the choice
 * is used as it is; otherwise the attached devices are listed, and the one at the chosen path, or
 * else the only one attached, supplies the serial.
 */
#include "record/board_serial.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

bool same_device(const std::string& given, const std::string& name)
{
    if (given == name)
        return true;
    std::error_code error;
    // equivalent compares the files themselves, so a link to the device node matches; any error,
    // such as a name that is not on the file system, gives false.
    return std::filesystem::equivalent(given, name, error);
}

}  // namespace

int chosen_board_serial(const DeviceChoice& choice, std::string& serial, std::string& error)
{
    if (!choice.serial.empty()) {
        serial = choice.serial;
        return 0;
    }
    std::vector<DeviceInfo> devices;
    if (drv_list_devices(devices) != DRV_OK) {
        error = tr("the attached devices cannot be listed");
        return 1;
    }
    if (!choice.path.empty()) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const DeviceInfo& device) { return same_device(choice.path, device.name); });
        if (found == devices.end()) {
            error = term_format(tr("no FTDI device is attached at %s"), choice.path.c_str());
            return 1;
        }
        serial = found->serial;
        return 0;
    }
    // With no serial and no path, zero or several devices are refused rather than one guessed.
    if (devices.size() != 1) {
        error = devices.empty() ? tr("no FTDI device is attached") : tr("several FTDI devices are attached");
        return 1;
    }
    serial = devices[0].serial;
    return 0;
}
