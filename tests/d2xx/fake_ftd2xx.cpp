// A stand-in for FTDI's D2XX library, built by the tests: the FT_* calls the
// D2XX backend loads, with their documented signatures and status codes,
// over simulated boards, one behind each device. Calls are logged; the
// fake_* functions let the tests set it up and look inside. A program run
// with it (mensagens.exe beside it as FTD2XX.dll) is set up by the
// environment: FAKE_D2XX_BOARDS names a folder per device, separated by ';',
// where each board writes NNN.bin for every message it stores; "none" leaves
// no device attached.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_board.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::uint32_t FT_OK = 0;
constexpr std::uint32_t FT_INVALID_HANDLE = 1;
constexpr std::uint32_t FT_DEVICE_NOT_FOUND = 2;
constexpr std::uint32_t FT_DEVICE_NOT_OPENED = 3;
constexpr std::uint32_t FT_INVALID_PARAMETER = 6;
constexpr std::uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr std::uint32_t FT_FLAGS_OPENED = 1;

constexpr int MAX_DEVICES = 4;

struct FakeDevice {
    bool open = false;
    bool held_elsewhere = false;  // another process has it open
    std::string serial;
    std::string description = "FT232R USB UART";
    std::deque<std::uint8_t> rx;
};

// The list node as FTDI's header lays it out.
struct DeviceListInfoNode {
    std::uint32_t flags;
    std::uint32_t type;
    std::uint32_t id;
    std::uint32_t location;
    char serial_number[16];
    char description[64];
    void* handle;
};

struct Fake {
    int devices = 1;
    FakeDevice device[MAX_DEVICES];
    SimBoard board[MAX_DEVICES];  // one behind each device
    std::map<std::string, std::uint32_t> failures;
    std::vector<std::string> log;
    std::string log_text;
    // Calls on several devices may come from several threads at once; the
    // log and the failures are shared by all.
    std::mutex mutex;
};

Fake fake;

void reset(int devices)
{
    fake.devices = devices;
    for (int i = 0; i < MAX_DEVICES; ++i) {
        fake.device[i] = FakeDevice{};
        fake.device[i].serial = "FTD0000" + std::to_string(i);
        sim_board_reset(fake.board[i]);
        fake.board[i].on_store = nullptr;
    }
    fake.failures.clear();
    fake.log.clear();
}

// A board that writes every message it stores into folder as NNN.bin.
void keep_in_folder(SimBoard& board, const std::string& folder)
{
    board.on_store = [folder](int number, const SimMessage& message) {
        char name[8];
        (void)std::snprintf(name, sizeof name, "%03d.bin", number & 0xFF);
        const std::string path = folder + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool written = std::fwrite(message.payload.data(), 1, message.payload.size(), file) ==
                             message.payload.size();
        return std::fclose(file) == 0 && written;
    };
}

// Once, before the first call of a program that nobody sets up by hand.
void set_up_from_environment()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char* boards = std::getenv("FAKE_D2XX_BOARDS");
        if (boards == nullptr || *boards == '\0')
            return;
        if (std::strcmp(boards, "none") == 0) {
            reset(0);
            return;
        }
        std::vector<std::string> folders;
        std::string rest = boards;
        for (std::size_t end; (end = rest.find(';')) != std::string::npos; rest.erase(0, end + 1))
            folders.push_back(rest.substr(0, end));
        folders.push_back(rest);
        reset(static_cast<int>(folders.size() < MAX_DEVICES ? folders.size() : MAX_DEVICES));
        for (int i = 0; i < fake.devices; ++i)
            keep_in_folder(fake.board[i], folders[static_cast<std::size_t>(i)]);
    });
}

int index_of(void* handle)
{
    for (int i = 0; i < MAX_DEVICES; ++i)
        if (handle == &fake.device[i] && fake.device[i].open)
            return i;
    return -1;
}

std::uint32_t call(const char* function, const std::string& arguments, void* handle, bool needs_handle = true)
{
    set_up_from_environment();
    const std::lock_guard<std::mutex> lock(fake.mutex);
    std::uint32_t status = FT_OK;
    if (needs_handle && index_of(handle) < 0)
        status = FT_INVALID_HANDLE;
    const auto failure = fake.failures.find(function);
    if (status == FT_OK && failure != fake.failures.end())
        status = failure->second;
    std::string line = function;
    line += "(";
    // Appended piece by piece: GCC 12 at -O3 takes "h" + string for an
    // overlapping copy (a false -Wrestrict).
    if (needs_handle) {
        line += "h";
        line += std::to_string(index_of(handle));
        if (!arguments.empty())
            line += ",";
    }
    line += arguments;
    line += ")=";
    line += std::to_string(status);
    fake.log.push_back(line);
    return status;
}

std::uint32_t open_device(int device_number, void** handle)
{
    if (device_number < 0 || device_number >= fake.devices)
        return FT_DEVICE_NOT_FOUND;
    FakeDevice& device = fake.device[device_number];
    if (device.open || device.held_elsewhere)
        return FT_DEVICE_NOT_OPENED;
    device.open = true;
    *handle = &device;
    return FT_OK;
}

}  // namespace

FAKE_EXPORT std::uint32_t FT_Open(int device_number, void** handle)
{
    std::uint32_t status = call("FT_Open", std::to_string(device_number), nullptr, false);
    if (status == FT_OK)
        status = open_device(device_number, handle);
    const std::lock_guard<std::mutex> lock(fake.mutex);
    fake.log.back() = "FT_Open(" + std::to_string(device_number) + ")=" + std::to_string(status);
    return status;
}

// Only the opening by serial number: the backend uses no other.
FAKE_EXPORT std::uint32_t FT_OpenEx(void* argument, std::uint32_t flags, void** handle)
{
    const std::string serial = static_cast<const char*>(argument);
    std::uint32_t status = call("FT_OpenEx", serial + "," + std::to_string(flags), nullptr, false);
    if (status == FT_OK && flags != FT_OPEN_BY_SERIAL_NUMBER)
        status = FT_INVALID_PARAMETER;
    if (status == FT_OK) {
        int found = -1;
        for (int i = 0; i < fake.devices; ++i)
            if (fake.device[i].serial == serial)
                found = i;
        status = open_device(found, handle);
    }
    const std::lock_guard<std::mutex> lock(fake.mutex);
    fake.log.back() = "FT_OpenEx(" + serial + "," + std::to_string(flags) + ")=" + std::to_string(status);
    return status;
}

FAKE_EXPORT std::uint32_t FT_CreateDeviceInfoList(std::uint32_t* count)
{
    const std::uint32_t status = call("FT_CreateDeviceInfoList", "", nullptr, false);
    *count = status == FT_OK ? static_cast<std::uint32_t>(fake.devices) : 0;
    return status;
}

// As D2XX does, a device open in another process shows only its flags.
FAKE_EXPORT std::uint32_t FT_GetDeviceInfoList(DeviceListInfoNode* list, std::uint32_t* count)
{
    const std::uint32_t status = call("FT_GetDeviceInfoList", "", nullptr, false);
    if (status != FT_OK)
        return status;
    const auto room = static_cast<int>(*count);
    for (int i = 0; i < fake.devices && i < room; ++i) {
        const FakeDevice& device = fake.device[i];
        DeviceListInfoNode& node = list[i];
        std::memset(&node, 0, sizeof node);
        node.flags = device.open || device.held_elsewhere ? FT_FLAGS_OPENED : 0;
        node.type = 5;  // FT_DEVICE_232R
        node.id = 0x04036001;
        if (!device.held_elsewhere) {
            std::strncpy(node.serial_number, device.serial.c_str(), sizeof node.serial_number - 1);
            std::strncpy(node.description, device.description.c_str(), sizeof node.description - 1);
        }
        node.handle = device.open ? const_cast<FakeDevice*>(&device) : nullptr;
    }
    *count = static_cast<std::uint32_t>(fake.devices);
    return status;
}

FAKE_EXPORT std::uint32_t FT_Close(void* handle)
{
    const std::uint32_t status = call("FT_Close", "", handle);
    if (status == FT_OK)
        static_cast<FakeDevice*>(handle)->open = false;
    return status;
}

FAKE_EXPORT std::uint32_t FT_Read(void* handle, void* buffer, std::uint32_t count, std::uint32_t* returned)
{
    const std::uint32_t status = call("FT_Read", std::to_string(count), handle);
    *returned = 0;
    if (status != FT_OK)
        return status;
    // Nothing more arrives while the fake waits: a short read is a time-out.
    std::deque<std::uint8_t>& rx = static_cast<FakeDevice*>(handle)->rx;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (*returned < count && !rx.empty()) {
        bytes[(*returned)++] = rx.front();
        rx.pop_front();
    }
    return status;
}

FAKE_EXPORT std::uint32_t FT_Write(void* handle, void* buffer, std::uint32_t count, std::uint32_t* written)
{
    const std::uint32_t status = call("FT_Write", std::to_string(count), handle);
    *written = 0;
    if (status != FT_OK)
        return status;
    FakeDevice& device = *static_cast<FakeDevice*>(handle);
    SimBoard& board = fake.board[&device - fake.device];
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> answer;
    for (std::uint32_t i = 0; i < count; ++i)
        sim_board_receive(board, bytes[i], answer);
    device.rx.insert(device.rx.end(), answer.begin(), answer.end());
    *written = count;
    return status;
}

FAKE_EXPORT std::uint32_t FT_GetStatus(void* handle, std::uint32_t* rx_bytes, std::uint32_t* tx_bytes,
                                       std::uint32_t* event_dword)
{
    const std::uint32_t status = call("FT_GetStatus", "", handle);
    if (status == FT_OK) {
        *rx_bytes = static_cast<std::uint32_t>(static_cast<FakeDevice*>(handle)->rx.size());
        *tx_bytes = 0;
        *event_dword = 0;
    }
    return status;
}

FAKE_EXPORT std::uint32_t FT_Purge(void* handle, std::uint32_t mask)
{
    const std::uint32_t status = call("FT_Purge", std::to_string(mask), handle);
    if (status == FT_OK && (mask & 1) != 0)
        static_cast<FakeDevice*>(handle)->rx.clear();
    return status;
}

FAKE_EXPORT std::uint32_t FT_SetTimeouts(void* handle, std::uint32_t read_timeout, std::uint32_t write_timeout)
{
    return call("FT_SetTimeouts", std::to_string(read_timeout) + "," + std::to_string(write_timeout), handle);
}

FAKE_EXPORT std::uint32_t FT_SetBaudRate(void* handle, std::uint32_t baud_rate)
{
    return call("FT_SetBaudRate", std::to_string(baud_rate), handle);
}

FAKE_EXPORT std::uint32_t FT_SetDataCharacteristics(void* handle, unsigned char word_length,
                                                    unsigned char stop_bits, unsigned char parity)
{
    return call("FT_SetDataCharacteristics",
                std::to_string(word_length) + "," + std::to_string(stop_bits) + "," + std::to_string(parity),
                handle);
}

FAKE_EXPORT std::uint32_t FT_SetLatencyTimer(void* handle, unsigned char latency)
{
    return call("FT_SetLatencyTimer", std::to_string(latency), handle);
}

// Every device gets a serial number of its own: FTD00000, FTD00001, ...
FAKE_EXPORT void fake_d2xx_reset(int devices)
{
    reset(devices);
}

// Another process has the device open, or lets it go.
FAKE_EXPORT void fake_d2xx_hold(int device, int held)
{
    fake.device[device].held_elsewhere = held != 0;
}

FAKE_EXPORT void fake_d2xx_forget_log()
{
    fake.log.clear();
}

// From now on the named function returns status (0 clears the failure).
FAKE_EXPORT void fake_d2xx_fail(const char* function, std::uint32_t status)
{
    if (status == FT_OK)
        fake.failures.erase(function);
    else
        fake.failures[function] = status;
}

// The calls so far, one a line: "FT_SetBaudRate(h0,115200)=0".
FAKE_EXPORT const char* fake_d2xx_log()
{
    fake.log_text.clear();
    for (const std::string& line : fake.log)
        fake.log_text += line + "\n";
    return fake.log_text.c_str();
}

FAKE_EXPORT void fake_d2xx_board_says(const char* bytes, std::uint32_t count)
{
    fake.device[0].rx.insert(fake.device[0].rx.end(), bytes, bytes + count);
}

FAKE_EXPORT int fake_d2xx_open_devices()
{
    int open = 0;
    for (const FakeDevice& device : fake.device)
        open += device.open ? 1 : 0;
    return open;
}

// The stored payload of a message on the board behind a device, or -1 when
// the board has none.
FAKE_EXPORT int fake_d2xx_stored_on(int device, int number, std::uint8_t* out, int max)
{
    const SimBoard& board = fake.board[device];
    const auto message = board.messages.find(number);
    if (message == board.messages.end())
        return -1;
    const int size = static_cast<int>(message->second.payload.size());
    std::memcpy(out, message->second.payload.data(), static_cast<std::size_t>(size < max ? size : max));
    return size;
}

// The same on the board behind device 0.
FAKE_EXPORT int fake_d2xx_stored(int number, std::uint8_t* out, int max)
{
    return fake_d2xx_stored_on(0, number, out, max);
}
