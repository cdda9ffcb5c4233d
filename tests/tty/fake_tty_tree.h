#pragma once
// A fake sysfs and /dev tree that makes pseudo-terminals look like ttys of
// the ftdi_sio driver, for the tty backend's tests and benchmarks.

#include <string>
#include <vector>

// A device as the fake sysfs shows it: the tty's name, the driver that serves
// it ("" for a tty without a device, such as a virtual console), what its
// /dev node links to, and the USB device's serial number and product text
// ("" for none).
struct FakeTty {
    std::string name;
    std::string driver;
    std::string node_target;
    std::string serial = "";
    std::string product = "";
};

// Builds, for the entries, <root>/dev/<name> and the sysfs of a USB device
// as Linux lays it out: <root>/sys/class/tty/<name>/device links to the
// port's folder {driver,latency_timer} inside the USB interface's, inside
// the USB device's {idVendor,serial,product}. False on failure.
bool fake_tty_tree_create(const std::string& root, const std::vector<FakeTty>& entries);
