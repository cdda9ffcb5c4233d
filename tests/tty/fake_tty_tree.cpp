/*
 * Lays out, under root, the /dev nodes and the sysfs folders, links and attribute files that Linux
 * shows for USB serial ttys, so the tty backend can be tested on pseudo-terminals. Every entry
 * gets a sys/class/tty folder and a /dev link to its node target. An entry with a driver also gets
 * a USB device folder holding idVendor and any serial and product, an interface folder, a port
 * folder with latency_timer, and driver and device links. Returns false when a link fails,
 * otherwise whether the class folder exists.
 */
#include "tests/tty/fake_tty_tree.h"

#include <filesystem>
#include <fstream>
#include <system_error>

bool fake_tty_tree_create(const std::string& root, const std::vector<FakeTty>& entries)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path dev = fs::path(root) / "dev";
    const fs::path class_dir = fs::path(root) / "sys/class/tty";
    const fs::path drivers = fs::path(root) / "sys/bus/usb-serial/drivers";
    fs::create_directories(dev, error);
    fs::create_directories(class_dir, error);
    for (const FakeTty& entry : entries) {
        const fs::path tty = class_dir / entry.name;
        fs::create_directories(tty, error);
        if (!entry.driver.empty()) {
            const fs::path usb_device = fs::path(root) / "sys/devices/usb1" / ("1-" + entry.name);
            const fs::path port = usb_device / ("1-" + entry.name + ":1.0") / entry.name;
            fs::create_directories(port, error);
            fs::create_directories(drivers / entry.driver, error);
            fs::create_directory_symlink(drivers / entry.driver, port / "driver", error);
            fs::create_directory_symlink(port, tty / "device", error);
            if (error)
                return false;
            // The fake latency_timer starts at 16; a test can then see the backend write a new
            // value, which the open tests expect to be 2.
            std::ofstream(port / "latency_timer") << "16\n";
            std::ofstream(usb_device / "idVendor") << "0403\n";
            if (!entry.serial.empty())
                std::ofstream(usb_device / "serial") << entry.serial << "\n";
            if (!entry.product.empty())
                std::ofstream(usb_device / "product") << entry.product << "\n";
        }
        fs::create_symlink(entry.node_target, dev / entry.name, error);
        if (error)
            return false;
    }
    return fs::is_directory(class_dir);
}
