/*
 * Implements the device driver interface over in-memory simulated worlds, one per device slot.
 * Each drv_* call finds its world from the handle, applies any injected failure, acts on the board
 * or its line, and appends the call to that world's record. On the instant line, writes feed the
 * board at once and its answers pile up in rx for reads, and the virtual clock now_us moves only
 * on short reads and status polls. On a realtime line the sim_line_* functions carry the bytes on
 * the line's clock instead. Test helpers inject failures, preload board output and filter the
 * record.
 */
#include <algorithm>
#include <mutex>
#include <string>

#include "link/ftdi_driver.h"
#include "link/input_wait.h"
#include "sim/sim_world.h"

namespace {

// One world per attached device, named sim0, sim1, ... with serial numbers
// SIM0, SIM1, ...; a handle is the address of its device's world.
constexpr int MAX_DEVICES = SIM_MOST_DEVICES;
// The index is the device number. worlds[0] also holds the driver-wide state: the device count,
// open_handles, and the record of opens and closes.
SimWorld worlds[MAX_DEVICES];
// Opens and closes are the driver's, kept in the first world's record; they
// may come from several threads at once.
std::mutex open_mutex;

// Compares the handle with each world's address, so a pointer that names no world yields nullptr
// and is never used as a world.
SimWorld* world_of(DriverHandle handle)
{
    for (SimWorld& world : worlds)
        if (handle == &world)
            return &world;
    return nullptr;
}

// The device number is the offset in the array: a handle of &worlds[2] gives 2, and an unknown
// handle gives -1.
int device_of(DriverHandle handle)
{
    const SimWorld* world = world_of(handle);
    return world != nullptr ? static_cast<int>(world - worlds) : -1;
}

// When the failure has an index, only calls passing that same index count; among these callers
// only drv_open passes one. The first `after` counted calls pass, the next `times` fail with the
// status, and a negative `times` fails every later call. Example, after 2 and times 1: calls 0 and
// 1 pass, call 2 fails, and call 3 passes again.
DriverStatus injected(SimWorld& world, SimOp op, int index = -1)
{
    SimFailure& failure = world.failures[static_cast<int>(op)];
    if (!failure.active || (failure.index >= 0 && failure.index != index))
        return DRV_OK;
    const std::uint32_t call = failure.calls++;
    if (call < failure.after)
        return DRV_OK;
    if (failure.times >= 0 && call >= failure.after + static_cast<std::uint32_t>(failure.times))
        return DRV_OK;
    return failure.status;
}

// Appends only while recording is on. It returns the status unchanged, so callers can end with
// return record(...).
DriverStatus record(SimWorld& world, SimOp op, std::vector<std::int64_t> args, DriverStatus status,
                    std::vector<std::uint8_t> bytes = {})
{
    if (world.record_calls)
        world.calls.push_back(SimCall{op, std::move(args), std::move(bytes), status});
    return status;
}

// Starts a call on a device: its world, and the status that an injected
// failure or an unknown handle gives. An unknown handle's calls go to the
// first world's record.
DriverStatus begin_call(DriverHandle handle, SimOp op, SimWorld*& world)
{
    SimWorld* found = world_of(handle);
    world = found != nullptr ? found : &worlds[0];
    const DriverStatus status = injected(*world, op);
    // An injected failure wins over the unknown-handle status, and that failure is counted in
    // worlds[0]. An unknown handle with nothing injected gives DRV_INVALID_HANDLE.
    return found == nullptr && status == DRV_OK ? DRV_INVALID_HANDLE : status;
}

std::string device_name(int device)
{
    const SimWorld& world = worlds[device];
    // An unnamed world defaults to sim<N>, e.g. sim3 for device 3.
    return world.name.empty() ? "sim" + std::to_string(device) : world.name;
}

std::string device_serial(int device)
{
    const SimWorld& world = worlds[device];
    return world.serial.empty() ? "SIM" + std::to_string(device) : world.serial;
}

// The device that the index counts under the choice, or -1.
int counted_device(const DeviceChoice& choice, int index)
{
    // With neither a path nor a serial, the index is the device number itself. With either one,
    // only index 0 can match, and it gives the first device whose name or serial fits.
    if (choice.path.empty() && choice.serial.empty())
        return index;
    // Bounded both by the configured device count and by the array size.
    for (int device = 0; device < worlds[0].devices && device < MAX_DEVICES; ++device) {
        if ((!choice.path.empty() && choice.path == device_name(device)) ||
            (!choice.serial.empty() && choice.serial == device_serial(device)))
            return index == 0 ? device : -1;
    }
    return -1;
}

}  // namespace

const char* sim_op_name(SimOp op)
{
    static const char* const names[SIM_OP_COUNT] = {
        "open", "close", "read", "write", "get_status", "purge", "set_timeouts",
        "set_baud_rate", "set_data_characteristics", "set_latency_timer", "wait_readable"};
    // Indexed by the value of SimOp, so the order here must follow the enum's.
    return names[static_cast<int>(op)];
}

SimWorld& sim_world(int device)
{
    // Out-of-range numbers are clamped, not rejected: -1 goes to world 0, and anything too large
    // goes to the last world.
    return worlds[std::clamp(device, 0, MAX_DEVICES - 1)];
}

void sim_reset()
{
    // This clears worlds[0]'s driver-wide fields too, including the device count, failures and
    // records.
    for (SimWorld& world : worlds)
        world = SimWorld{};
}

void sim_fail(SimOp op, DriverStatus status, std::uint32_t after, int times, int index, int device)
{
    SimFailure& failure = sim_world(device).failures[static_cast<int>(op)];
    // Replaces any earlier failure for this operation on the device, and restarts its call count
    // at zero.
    failure = SimFailure{true, after, times, status, index, 0};
}

void sim_board_says(const std::string& bytes, int device)
{
    SimWorld& world = sim_world(device);
    // Appended to rx, so reads take these bytes after anything already waiting there.
    world.rx.insert(world.rx.end(), bytes.begin(), bytes.end());
}

std::vector<SimCall> sim_calls(SimOp op, int device)
{
    const SimWorld& world = sim_world(device);
    std::vector<SimCall> result;
    std::copy_if(world.calls.begin(), world.calls.end(), std::back_inserter(result),
                 [op](const SimCall& call) { return call.op == op; });
    return result;
}

// Only successful writes count; writes that an injected failure stopped are recorded, but their
// bytes are left out here.
std::vector<std::uint8_t> sim_written(int device)
{
    std::vector<std::uint8_t> bytes;
    for (const SimCall& call : sim_world(device).calls)
        if (call.op == SimOp::Write && call.status == DRV_OK)
            bytes.insert(bytes.end(), call.bytes.begin(), call.bytes.end());
    return bytes;
}

// The simulated devices have no reasons to give.
void drv_set_reporter(DriverReporter) {}

DriverStatus drv_list_devices(std::vector<DeviceInfo>& devices)
{
    devices.clear();
    for (int device = 0; device < worlds[0].devices && device < MAX_DEVICES; ++device)
        devices.push_back(DeviceInfo{device_name(device), device_serial(device), "simulated message board",
                                     worlds[device].held ? DeviceUse::Held : DeviceUse::Free});
    return DRV_OK;
}

// Under the lock, an injected failure is checked first, then the device is looked up. A device out
// of range is not found, and a held one cannot be opened. On success the handle is the world's
// address and worlds[0].open_handles goes up. *handle is left untouched on any failure, and every
// attempt is recorded in worlds[0] with its index.
DriverStatus drv_open(const DeviceChoice& choice, int index, DriverHandle* handle)
{
    const std::lock_guard<std::mutex> lock(open_mutex);
    SimWorld& driver = worlds[0];
    DriverStatus status = injected(driver, SimOp::Open, index);
    const int device = counted_device(choice, index);
    if (status == DRV_OK && (device < 0 || device >= driver.devices || device >= MAX_DEVICES))
        status = DRV_DEVICE_NOT_FOUND;
    else if (status == DRV_OK && worlds[device].held)
        status = DRV_DEVICE_NOT_OPENED;
    if (status == DRV_OK) {
        *handle = &worlds[device];
        ++driver.open_handles;
    }
    return record(driver, SimOp::Open, {index}, status);
}

// An unknown handle gives DRV_INVALID_HANDLE even over an injected status, and is recorded as
// device -1. open_handles drops only when the close succeeds.
DriverStatus drv_close(DriverHandle handle)
{
    const std::lock_guard<std::mutex> lock(open_mutex);
    SimWorld& driver = worlds[0];
    const int device = device_of(handle);
    DriverStatus status = injected(driver, SimOp::Close);
    if (device < 0)
        status = DRV_INVALID_HANDLE;
    else if (status == DRV_OK)
        --driver.open_handles;
    return record(driver, SimOp::Close, {device}, status);
}

// *read is zeroed first, so a failing call reports nothing read.
DriverStatus drv_read(DriverHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read)
{
    *read = 0;
    SimWorld* device = nullptr;
    DriverStatus status = begin_call(handle, SimOp::Read, device);
    SimWorld& world = *device;
    // A failed call is recorded in its own world, or in worlds[0] when the handle is unknown.
    if (status != DRV_OK)
        return record(world, SimOp::Read, {count}, status);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (world.line.realtime) {
        *read = sim_line_read(world, bytes, count);
        return record(world, SimOp::Read, {count}, status, std::vector<std::uint8_t>(bytes, bytes + *read));
    }
    // Example: count 10 with 4 bytes in rx reads 4. With a 500 ms time-out, now_us then advances
    // by 500000.
    const auto available = static_cast<std::uint32_t>(world.rx.size());
    const std::uint32_t taken = std::min(count, available);
    std::copy_n(world.rx.begin(), taken, bytes);
    world.rx.erase(world.rx.begin(), world.rx.begin() + taken);
    *read = taken;
    // Nothing more can arrive while the host waits: a short read costs the
    // whole time-out, on the virtual clock.
    if (taken < count)
        world.now_us += std::uint64_t{world.read_timeout_ms} * 1000;
    return record(world, SimOp::Read, {count}, status, std::vector<std::uint8_t>(bytes, bytes + taken));
}

DriverStatus drv_write(DriverHandle handle, const void* buffer, std::uint32_t count,
                       std::uint32_t* written)
{
    *written = 0;
    SimWorld* device = nullptr;
    DriverStatus status = begin_call(handle, SimOp::Write, device);
    SimWorld& world = *device;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Copied before the status check, so a failed write still records what was offered.
    std::vector<std::uint8_t> sent(bytes, bytes + count);
    if (status != DRV_OK)
        return record(world, SimOp::Write, {count}, status, std::move(sent));
    if (world.line.realtime) {
        // This blocks until the last byte has arrived at the board, one byte time per byte.
        sim_line_write(world, bytes, count);
        *written = count;
        return record(world, SimOp::Write, {count}, status, std::move(sent));
    }
    std::vector<std::uint8_t> answer;
    // Every byte reaches the board at the same virtual time now_us, and the answers join rx in
    // order.
    for (std::uint8_t byte : sent)
        sim_board_receive(world.board, byte, world.now_us, answer);
    world.rx.insert(world.rx.end(), answer.begin(), answer.end());
    *written = count;
    return record(world, SimOp::Write, {count}, status, std::move(sent));
}

DriverStatus drv_get_status(DriverHandle handle, std::uint32_t* rx_queue, std::uint32_t* tx_queue,
                            std::uint32_t* event_status)
{
    SimWorld* device = nullptr;
    DriverStatus status = begin_call(handle, SimOp::GetStatus, device);
    SimWorld& world = *device;
    // Moves answers whose readable tick has passed into rx, so the queue size reported below is
    // current.
    if (status == DRV_OK && world.line.realtime)
        sim_line_deliver(world);
    // The console asks between commands only, never inside an upload. On the
    // instant line its pass costs the read time-out in force, as its wait for
    // the operator would on a real one: an upload the host gave up on is then
    // abandoned by the board before the next command's bytes arrive.
    if (status == DRV_OK && !world.line.realtime)
        world.now_us += std::uint64_t{world.read_timeout_ms} * 1000;
    *rx_queue = status == DRV_OK ? static_cast<std::uint32_t>(world.rx.size()) : 0;
    *tx_queue = 0;
    *event_status = 0;
    // The console asks once per pass; recording each would swamp the log.
    if (status != DRV_OK)
        record(world, SimOp::GetStatus, {}, status);
    return status;
}

DriverStatus drv_purge(DriverHandle handle, std::uint32_t mask)
{
    SimWorld* device = nullptr;
    DriverStatus status = begin_call(handle, SimOp::Purge, device);
    SimWorld& world = *device;
    // Only the receive side has state to clear. A transmit-only purge is just recorded.
    if (status == DRV_OK && (mask & DRV_PURGE_RX)) {
        if (world.line.realtime)
            sim_line_purge(world);
        world.rx.clear();
    }
    return record(world, SimOp::Purge, {mask}, status);
}

DriverStatus drv_set_timeouts(DriverHandle handle, std::uint32_t read_ms, std::uint32_t write_ms)
{
    SimWorld* device = nullptr;
    DriverStatus status = begin_call(handle, SimOp::SetTimeouts, device);
    SimWorld& world = *device;
    if (status == DRV_OK) {
        // read_ms sets how far a short read moves the virtual clock, and the deadline of a
        // realtime read.
        world.read_timeout_ms = read_ms;
        world.write_timeout_ms = write_ms;
    }
    return record(world, SimOp::SetTimeouts, {read_ms, write_ms}, status);
}

DriverStatus drv_set_baud_rate(DriverHandle handle, std::uint32_t baud)
{
    SimWorld* device = nullptr;
    DriverStatus status = begin_call(handle, SimOp::SetBaudRate, device);
    SimWorld& world = *device;
    // Only recorded: the paced line always runs at SIM_BYTE_NS per byte, whatever baud is set.
    return record(world, SimOp::SetBaudRate, {baud}, status);
}

DriverStatus drv_set_data_characteristics(DriverHandle handle, std::uint8_t word_length,
                                          std::uint8_t stop_bits, std::uint8_t parity)
{
    SimWorld* device = nullptr;
    DriverStatus status = begin_call(handle, SimOp::SetDataCharacteristics, device);
    SimWorld& world = *device;
    return record(world, SimOp::SetDataCharacteristics, {word_length, stop_bits, parity}, status);
}

DriverStatus drv_set_latency_timer(DriverHandle handle, std::uint8_t ms)
{
    SimWorld* device = nullptr;
    DriverStatus status = begin_call(handle, SimOp::SetLatencyTimer, device);
    SimWorld& world = *device;
    return record(world, SimOp::SetLatencyTimer, {ms}, status);
}

// Not routed through begin_call, so it has no injected failures and no record, and an unknown
// handle fails at once.
DriverStatus drv_wait_readable(DriverHandle handle, std::intptr_t key_wait, std::uint32_t max_ms)
{
    SimWorld* found = world_of(handle);
    if (found == nullptr)
        return DRV_INVALID_HANDLE;
    SimWorld& world = *found;
    if (world.line.realtime) {
        sim_line_wait(world, key_wait, max_ms);
        return DRV_OK;
    }
    // Bytes already waiting end the wait immediately.
    if (!world.rx.empty())
        return DRV_OK;
    // The board only speaks when spoken to, so only the operator's input can
    // end the wait early.
    if (key_wait != -1)
        wait_for_input(key_wait, max_ms);
    return DRV_OK;
}
