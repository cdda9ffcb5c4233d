// The driver over FTDI's D2XX library, loaded at run time so that the program
// builds and starts without it: a missing library reads as no board attached.
// The declarations follow FTDI's published D2XX programmer's guide; FT_STATUS,
// DWORD and ULONG are 32-bit on every platform that D2XX supports.

#include "link/d2xx_driver.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "link/dynamic_library.h"
#include "link/ftdi_driver.h"
#include "link/input_wait.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"

#if defined(_WIN32)
// Pointers to the library's functions must use the calling convention of its exports; on Windows
// D2XX exports them as __stdcall, elsewhere the default convention applies.
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

namespace {

using FtStatus = std::uint32_t;
using FtHandle = void*;

using FtOpen = FtStatus(D2XX_CALL*)(int device_number, FtHandle* handle);
using FtClose = FtStatus(D2XX_CALL*)(FtHandle handle);
using FtRead = FtStatus(D2XX_CALL*)(FtHandle handle, void* buffer, std::uint32_t bytes_to_read,
                                    std::uint32_t* bytes_returned);
using FtWrite = FtStatus(D2XX_CALL*)(FtHandle handle, void* buffer, std::uint32_t bytes_to_write,
                                     std::uint32_t* bytes_written);
using FtGetStatus = FtStatus(D2XX_CALL*)(FtHandle handle, std::uint32_t* rx_bytes,
                                         std::uint32_t* tx_bytes, std::uint32_t* event_dword);
using FtPurge = FtStatus(D2XX_CALL*)(FtHandle handle, std::uint32_t mask);
using FtSetTimeouts = FtStatus(D2XX_CALL*)(FtHandle handle, std::uint32_t read_timeout,
                                           std::uint32_t write_timeout);
using FtSetBaudRate = FtStatus(D2XX_CALL*)(FtHandle handle, std::uint32_t baud_rate);
using FtSetDataCharacteristics = FtStatus(D2XX_CALL*)(FtHandle handle, unsigned char word_length,
                                                      unsigned char stop_bits, unsigned char parity);
using FtSetLatencyTimer = FtStatus(D2XX_CALL*)(FtHandle handle, unsigned char latency);
using FtOpenEx = FtStatus(D2XX_CALL*)(void* argument, std::uint32_t flags, FtHandle* handle);
using FtCreateDeviceInfoList = FtStatus(D2XX_CALL*)(std::uint32_t* count);

// The library fills an array of these records, so the field order and sizes have to match its own
// exactly; serial_number and description need not end in a NUL within their size, which is why
// text_of bounds them.
struct FtDeviceListInfoNode {
    std::uint32_t flags;
    std::uint32_t type;
    std::uint32_t id;
    std::uint32_t location;
    char serial_number[16];
    char description[64];
    FtHandle handle;
};
using FtGetDeviceInfoList = FtStatus(D2XX_CALL*)(FtDeviceListInfoNode* list, std::uint32_t* count);

// The first flag tells FT_OpenEx that its first argument is a NUL-terminated serial number; the
// second is the bit in a listed device's flags that marks it as open.
constexpr std::uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr std::uint32_t FT_FLAGS_OPENED = 1;

// Table of entry points, all null until loaded() has found every one of them; the wrappers below
// reach the library only through it, and usable() keeps them from calling through a null entry.
struct D2xx {
    DynamicLibrary library = nullptr;
    FtOpen open = nullptr;
    FtClose close = nullptr;
    FtRead read = nullptr;
    FtWrite write = nullptr;
    FtGetStatus get_status = nullptr;
    FtPurge purge = nullptr;
    FtSetTimeouts set_timeouts = nullptr;
    FtSetBaudRate set_baud_rate = nullptr;
    FtSetDataCharacteristics set_data_characteristics = nullptr;
    FtSetLatencyTimer set_latency_timer = nullptr;
    FtOpenEx open_ex = nullptr;
    FtCreateDeviceInfoList create_device_info_list = nullptr;
    FtGetDeviceInfoList get_device_info_list = nullptr;
};

// Only Linux has a kernel driver that can take the chip from D2XX; the empty
// root looks nowhere.
#if defined(_WIN32)
constexpr char DEFAULT_LIBRARY[] = "FTD2XX.dll";
constexpr char DEFAULT_SYSFS_ROOT[] = "";
#else
constexpr char DEFAULT_LIBRARY[] = "libftd2xx.so";
constexpr char DEFAULT_SYSFS_ROOT[] = "/sys";
#endif

// Process-wide state shared by every handle: the library path and sysfs root are replaced through
// the setters below, and assigning D2xx{} to d2xx empties the whole table at once.
std::string library_path = DEFAULT_LIBRARY;
std::string sysfs_root = DEFAULT_SYSFS_ROOT;
D2xx d2xx;
// Counts handles opened and not yet closed, so that d2xx_set_library_path never unloads the
// library under an open device; atomic so that links on different threads can open and close
// concurrently.
std::atomic<int> open_devices = 0;
DriverReporter reporter = nullptr;
std::string load_problem;  // why the library is not loaded, for the operator

template <typename Function>
bool find(Function& function, const char* name)
{
    // The symbol comes back as an untyped address and is cast to the pointer type declared above;
    // a null result means the library does not export that name.
    function = reinterpret_cast<Function>(library_symbol(d2xx.library, name));
    return function != nullptr;
}

// The library stays loaded once found: D2XX keeps threads of its own, and
// letting it go while they run is not safe.
bool loaded()
{
    if (d2xx.library != nullptr)
        return true;
    // A failed load leaves the table empty, so the next call tries to load again and sets
    // load_problem afresh.
    d2xx.library = load_library(library_path.c_str());
    if (d2xx.library == nullptr) {
        load_problem = term_format(tr("the D2XX library %s could not be loaded: install FTDI's D2XX driver"),
                                   library_path.c_str());
        return false;
    }
    // Every call the wrappers use must be present; && stops at the first name that is missing.
    const bool complete =
        find(d2xx.open, "FT_Open") && find(d2xx.close, "FT_Close") && find(d2xx.read, "FT_Read") &&
        find(d2xx.write, "FT_Write") && find(d2xx.get_status, "FT_GetStatus") &&
        find(d2xx.purge, "FT_Purge") && find(d2xx.set_timeouts, "FT_SetTimeouts") &&
        find(d2xx.set_baud_rate, "FT_SetBaudRate") &&
        find(d2xx.set_data_characteristics, "FT_SetDataCharacteristics") &&
        find(d2xx.set_latency_timer, "FT_SetLatencyTimer") && find(d2xx.open_ex, "FT_OpenEx") &&
        find(d2xx.create_device_info_list, "FT_CreateDeviceInfoList") &&
        find(d2xx.get_device_info_list, "FT_GetDeviceInfoList");
    if (!complete) {
        load_problem = term_format(tr("%s is not FTDI's D2XX library: it lacks D2XX calls"), library_path.c_str());
        // A partly found library is let go and the whole table reset, so no wrapper ever sees a
        // mix of found and null entries, and the next call starts over.
        unload_library(d2xx.library);
        d2xx = D2xx{};
    }
    return complete;
}

bool usable(DriverHandle handle)
{
    // A non-null handle is not enough: after a failed load the entries are null, and calling
    // through them would crash.
    return handle != nullptr && d2xx.library != nullptr;
}

void report(const std::string& line)
{
    if (reporter != nullptr)
        reporter(line.c_str());
}

// The device index that --device names: a D2XX index as --list shows it.
bool chosen_index(const DeviceChoice& choice, int& index)
{
    const std::string& text = choice.path;
    // Only one to four decimal digits are accepted, which also keeps std::stoi from overflowing:
    // "3" gives index 3, while "", "x3", "-1" and "12345" are refused.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::stoi(text);
    return true;
}

// Linux's own FTDI driver bound to a chip keeps D2XX away from it.
bool kernel_driver_owns_a_chip()
{
    if (sysfs_root.empty())
        return false;
    std::error_code error;
    // Bound USB interfaces appear in the driver's directory as entries whose names hold a colon,
    // unlike its control files, so any such entry means ftdi_sio has taken a chip; a missing
    // directory sets error instead of throwing and yields no entries.
    for (const auto& entry :
         std::filesystem::directory_iterator(sysfs_root + "/bus/usb/drivers/ftdi_sio", error)) {
        if (entry.path().filename().string().find(':') != std::string::npos)
            return true;
    }
    return false;
}

std::vector<FtDeviceListInfoNode> device_info_list()
{
    std::uint32_t count = 0;
    // The first call takes a snapshot of the attached devices and gives their count; no devices,
    // or a failure, yields an empty list.
    if (d2xx.create_device_info_list(&count) != DRV_OK || count == 0)
        return {};
    std::vector<FtDeviceListInfoNode> nodes(count);
    if (d2xx.get_device_info_list(nodes.data(), &count) != DRV_OK)
        return {};
    // The second call reports how many records it wrote, which may be fewer than the first count
    // if a device went away in between; the vector is cut to that.
    nodes.resize(std::min<std::size_t>(count, nodes.size()));
    return nodes;
}

std::string text_of(const char* field, std::size_t size)
{
    // Stops at the first NUL or at the end of the field, whichever comes first, so an unterminated
    // field is never read past.
    return std::string(field, std::find(field, field + size, '\0'));
}

// Why the device of index 0 did not open, when the operator can do
// something about it.
void report_open_failure(const DeviceChoice& choice, FtStatus status, int device)
{
    // Checked first because, while ftdi_sio owns a chip, every open fails whatever status D2XX
    // gives.
    if (kernel_driver_owns_a_chip()) {
        report(tr("the kernel's ftdi_sio driver still owns the FTDI chip, so D2XX cannot reach it: "
                  "sudo rmmod ftdi_sio"));
        return;
    }
    if (status == DRV_DEVICE_NOT_FOUND) {
        if (!choice.serial.empty())
            report(term_format(tr("no FTDI device with the serial number %s is attached "
                                  "(--list shows the attached ones)"),
                               choice.serial.c_str()));
        else if (!choice.path.empty())
            report(term_format(tr("no FTDI device has the index %s (--list shows the attached ones)"),
                               choice.path.c_str()));
        return;
    }
    // Other statuses give the operator nothing to act on, so nothing is reported.
    if (status != DRV_DEVICE_NOT_OPENED)
        return;
    // D2XX shows nothing but the flags of a device that another process has
    // open, so a device chosen by serial number cannot be told held.
    if (!choice.serial.empty()) {
        report(term_format(tr("the FTDI device with the serial number %s could not be opened: another program "
                              "holds it, or this user may not use it"),
                           choice.serial.c_str()));
        return;
    }
    // With no serial, device holds the index that was tried, so its listed flags tell a device
    // held by another process from one this user may not open; an index past the end of the list
    // counts as not held.
    const std::vector<FtDeviceListInfoNode> nodes = device_info_list();
    const bool held = static_cast<std::size_t>(device) < nodes.size() &&
                      (nodes[static_cast<std::size_t>(device)].flags & FT_FLAGS_OPENED) != 0;
    if (held)
        report(term_format(tr("FTDI device %d is held by another program"), device));
    else
        report(term_format(tr("FTDI device %d could not be opened: another program holds it, or this user may "
                              "not use it"),
                           device));
}

}  // namespace

void d2xx_set_library_path(const char* path)
{
    // The loaded library is let go only while no device is open; otherwise it stays loaded and
    // only the new path is recorded.
    if (d2xx.library != nullptr && open_devices == 0) {
        unload_library(d2xx.library);
        d2xx = D2xx{};
    }
    library_path = path != nullptr ? path : DEFAULT_LIBRARY;
}

void d2xx_set_sysfs_root(const char* root)
{
    sysfs_root = root != nullptr ? root : DEFAULT_SYSFS_ROOT;
}

void drv_set_reporter(DriverReporter report_line)
{
    reporter = report_line;
}

DriverStatus drv_list_devices(std::vector<DeviceInfo>& devices)
{
    devices.clear();
    // A library that cannot be loaded is reported and reads as no device attached.
    if (!loaded()) {
        report(load_problem);
        return DRV_DEVICE_NOT_FOUND;
    }
    const std::vector<FtDeviceListInfoNode> nodes = device_info_list();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const FtDeviceListInfoNode& node = nodes[i];
        const DeviceUse use = (node.flags & FT_FLAGS_OPENED) != 0 ? DeviceUse::Held : DeviceUse::Free;
        devices.push_back(DeviceInfo{std::to_string(i), text_of(node.serial_number, sizeof node.serial_number),
                                     text_of(node.description, sizeof node.description), use});
    }
    return DRV_OK;
}

// With a choice, index 0 is the chosen device and no other index counts.
DriverStatus drv_open(const DeviceChoice& choice, int index, DriverHandle* handle)
{
    // Only index 0 reports, here and for every failure below, so a failed open prints one line
    // while calls for further indexes stay quiet.
    if (!loaded()) {
        if (index == 0)
            report(load_problem);
        return DRV_DEVICE_NOT_FOUND;
    }
    const bool chosen = !choice.serial.empty() || !choice.path.empty();
    // A chosen device is the only one counted, at index 0; any other index finds nothing.
    if (chosen && index != 0)
        return DRV_DEVICE_NOT_FOUND;
    int device = index;
    FtStatus status = DRV_DEVICE_NOT_FOUND;
    if (!choice.serial.empty()) {
        // FT_OpenEx takes a writable pointer to a NUL-terminated serial, so the string is copied
        // into a buffer that ends in a NUL.
        std::vector<char> serial(choice.serial.begin(), choice.serial.end());
        serial.push_back('\0');
        status = d2xx.open_ex(serial.data(), FT_OPEN_BY_SERIAL_NUMBER, handle);
    } else if (!choice.path.empty()) {
        // A path choice must be a D2XX index; device is set to it, and report_open_failure below
        // uses it too.
        if (!chosen_index(choice, device)) {
            report(term_format(tr("D2XX devices are chosen by their index, as --list shows them, or by --serial; "
                                  "not by %s"),
                               choice.path.c_str()));
            return DRV_DEVICE_NOT_FOUND;
        }
        status = d2xx.open(device, handle);
    } else {
        status = d2xx.open(index, handle);
    }
    // Counted only on success, so that drv_close's decrement balances it.
    if (status == DRV_OK)
        ++open_devices;
    else if (index == 0)
        report_open_failure(choice, status, device);
    return status;
}

DriverStatus drv_close(DriverHandle handle)
{
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    const FtStatus status = d2xx.close(handle);
    // A failed close keeps the device counted, and so keeps the library loaded.
    if (status == DRV_OK)
        --open_devices;
    return status;
}

DriverStatus drv_read(DriverHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    *read = 0;
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    // A zero count returns before the library is called, with *read already 0.
    if (count == 0)
        return DRV_OK;
    return d2xx.read(handle, buffer, count, read);
}

DriverStatus drv_write(DriverHandle handle, const void* buffer, std::uint32_t count,
                       std::uint32_t* written)
{
    *written = 0;
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    if (count == 0)
        return DRV_OK;
    // FT_Write only reads the buffer; its declaration just lacks the const.
    return d2xx.write(handle, const_cast<void*>(buffer), count, written);
}

DriverStatus drv_get_status(DriverHandle handle, std::uint32_t* rx_queue, std::uint32_t* tx_queue,
                            std::uint32_t* event_status)
{
    *rx_queue = 0;
    *tx_queue = 0;
    *event_status = 0;
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    return d2xx.get_status(handle, rx_queue, tx_queue, event_status);
}

DriverStatus drv_purge(DriverHandle handle, std::uint32_t mask)
{
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    return d2xx.purge(handle, mask);
}

DriverStatus drv_set_timeouts(DriverHandle handle, std::uint32_t read_ms, std::uint32_t write_ms)
{
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    return d2xx.set_timeouts(handle, read_ms, write_ms);
}

DriverStatus drv_set_baud_rate(DriverHandle handle, std::uint32_t baud)
{
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    return d2xx.set_baud_rate(handle, baud);
}

DriverStatus drv_set_data_characteristics(DriverHandle handle, std::uint8_t word_length,
                                          std::uint8_t stop_bits, std::uint8_t parity)
{
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    return d2xx.set_data_characteristics(handle, word_length, stop_bits, parity);
}

DriverStatus drv_set_latency_timer(DriverHandle handle, std::uint8_t ms)
{
    if (!usable(handle))
        return DRV_INVALID_HANDLE;
    return d2xx.set_latency_timer(handle, ms);
}

// D2XX has no descriptor to wait on, so the idle console looks again after
// at most 1 ms.
DriverStatus drv_wait_readable(DriverHandle handle, std::intptr_t key_wait, std::uint32_t max_ms)
{
    std::uint32_t rx_queue = 0;
    std::uint32_t tx_queue = 0;
    std::uint32_t event_status = 0;
    const DriverStatus status = drv_get_status(handle, &rx_queue, &tx_queue, &event_status);
    // An error, bytes already queued or a zero max_ms end the call at once; otherwise the wait on
    // the operator's input lasts at most 1 ms whatever max_ms says, and DRV_OK sends the caller
    // round to look at the queue again.
    if (status != DRV_OK || rx_queue > 0 || max_ms == 0)
        return status;
    wait_for_input(key_wait, 1);
    return DRV_OK;
}
