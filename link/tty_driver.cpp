// The driver over Linux's own FTDI support: the ftdi_sio kernel driver makes
// every FTDI chip a tty, and this backend gives those ttys the behaviour of the
// D2XX calls (time-outs, short reads, statuses).

#include "link/tty_driver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "link/ftdi_driver.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

// Roots for sysfs and the device nodes, replaced through tty_set_sysfs_root and tty_set_dev_root;
// every path below is built from them.
std::string sysfs_root = "/sys";
std::string dev_root = "/dev";
DriverReporter reporter = nullptr;

// One per open device: drv_open allocates it, the handle is its address, and drv_close deletes it.
// fd stays non-blocking from its open, so reads and writes wait through poll rather than inside
// the kernel.
struct TtyDevice {
    int fd = -1;
    std::string name;  // the tty's name in sysfs and /dev, e.g. ttyUSB0
    // The line is set up on first use, not at open: opening a device only to
    // count it must leave its settings alone.
    bool line_taken = false;
    // Both are turned into a deadline by each read or write; drv_set_timeouts only stores them.
    std::uint32_t read_timeout_ms = 0;  // 0: no limit, D2XX's default
    std::uint32_t write_timeout_ms = 0;
};

TtyDevice* device_of(DriverHandle handle)
{
    return static_cast<TtyDevice*>(handle);
}

// Index just past the run of digits that starts at from; from itself when no digit is there.
std::size_t digits_end(const std::string& text, std::size_t from)
{
    while (from < text.size() && std::isdigit(static_cast<unsigned char>(text[from])))
        ++from;
    return from;
}

// ttyUSB2 before ttyUSB10: runs of digits compare by their value.
int natural_compare(const std::string& a, const std::string& b)
{
    // Compares two names with runs of digits taken as numbers, returning negative, zero or
    // positive like std::string::compare.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool a_digit = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool b_digit = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (a_digit && b_digit) {
            const std::size_t a_end = digits_end(a, i);
            const std::size_t b_end = digits_end(b, j);
            // Leading zeros are skipped but the last digit kept, so "007" and "7" both compare as
            // 7; then the longer run is the larger number, and runs of one length compare digit by
            // digit. Example: 2 is one digit and 10 two, so ttyUSB2 sorts first.
            while (i + 1 < a_end && a[i] == '0')
                ++i;
            while (j + 1 < b_end && b[j] == '0')
                ++j;
            if (a_end - i != b_end - j)
                return a_end - i < b_end - j ? -1 : 1;
            const int order = a.compare(i, a_end - i, b, j, b_end - j);
            if (order != 0)
                return order;
            i = a_end;
            j = b_end;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name runs out first, the one with less left comes first: ttyUSB sorts before
    // ttyUSB0.
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j ? -1 : 1;
    // Names equal by value but not in text, such as tty07 and tty7, fall back to plain comparison,
    // so the sort gets a strict order and ties never depend on directory order.
    return a.compare(b);
}

bool served_by_ftdi_sio(const std::string& class_dir, const char* name)
{
    const std::string link = class_dir + "/" + name + "/device/driver";
    char target[PATH_MAX];
    // readlink does not end its text with a NUL, so one byte is kept free for it; only the last
    // component of the target, the driver's name, is compared.
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : target, "ftdi_sio") == 0;
}

// The device index counts these, in this order.
std::vector<std::string> ftdi_ttys()
{
    std::vector<std::string> names;
    const std::string class_dir = sysfs_root + "/class/tty";
    // The unique_ptr closes the directory on every return.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(class_dir.c_str()), closedir);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get())) {
        // Skips . and .. and any hidden entry; only ttys whose device is bound to ftdi_sio are
        // kept.
        if (entry->d_name[0] != '.' && served_by_ftdi_sio(class_dir, entry->d_name))
            names.emplace_back(entry->d_name);
    }
    // Natural order makes the index stable and readable: ttyUSB0, ttyUSB1, ttyUSB2, ttyUSB10.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return natural_compare(a, b) < 0; });
    return names;
}

std::string node_of(const std::string& name)
{
    return dev_root + "/" + name;
}

std::string first_line_of(const std::string& path)
{
    char text[256];
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    // At most 255 bytes are read; the result stops before the first newline, and is empty when the
    // file cannot be opened or holds nothing.
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return "";
    std::string line(text, static_cast<std::size_t>(length));
    return line.substr(0, line.find('\n'));
}

// An attribute of the USB device that the tty belongs to: the first directory
// above the tty's device that has an idVendor. Higher up are the hubs, whose
// serial is no chip's.
std::string usb_attribute(const std::string& name, const char* attribute)
{
    const std::string link = sysfs_root + "/class/tty/" + name + "/device";
    char resolved[PATH_MAX];
    // realpath resolves the device link to the tty's place in the device tree, whose parent
    // directories are walked below.
    if (realpath(link.c_str(), resolved) == nullptr)
        return "";
    std::string dir = resolved;
    // At most four levels are climbed, never up to the root; the first directory holding an
    // idVendor file is the USB device, and the attribute is read there, empty when it has none.
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        if (access((dir + "/idVendor").c_str(), F_OK) == 0)
            return first_line_of(dir + "/" + attribute);
        dir.erase(dir.rfind('/'));
    }
    return "";
}

// The same device node, whatever the links on the way (/dev/serial/by-id).
bool same_node(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    // Both must be character devices with one device number, so a /dev/serial/by-id link and the
    // tty node it leads to match, while a regular file never does.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && S_ISCHR(first.st_mode) &&
           S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

bool chosen(const DeviceChoice& choice, const std::string& name)
{
    // A path is checked before a serial; with neither, every tty counts.
    if (!choice.path.empty())
        return same_node(choice.path, node_of(name));
    if (!choice.serial.empty())
        return usb_attribute(name, "serial") == choice.serial;
    return true;
}

// The ttys that the device index counts: the chosen one, or all.
std::vector<std::string> counted_ttys(const DeviceChoice& choice)
{
    std::vector<std::string> names = ftdi_ttys();
    // Erasing keeps the natural order: with no choice index n is the n-th FTDI tty, and with a
    // choice the matching ttys keep their order from index 0.
    std::erase_if(names, [&choice](const std::string& name) { return !chosen(choice, name); });
    return names;
}

void report(const std::string& line)
{
    if (reporter != nullptr)
        reporter(line.c_str());
}

// Another process with the node open: its program's name, and its process
// id in pid; false when none can be seen (other users' processes are hidden
// from all but root).
bool holder_of(const std::string& node, std::string& program, std::string& pid)
{
    struct stat target {};
    if (stat(node.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return false;
    // Scans every process's open descriptors under /proc for one on the same device number; the
    // first match is returned.
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
    if (!processes)
        return false;
    const std::string self = std::to_string(getpid());
    while (const dirent* process = readdir(processes.get())) {
        // Only numeric entries are processes; this process is skipped so that it never names
        // itself.
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0])) || self == process->d_name)
            continue;
        const std::string fd_dir = std::string("/proc/") + process->d_name + "/fd";
        const std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(fd_dir.c_str()), closedir);
        // Descriptor directories that cannot be opened, such as other users' processes for a
        // normal user, are passed over.
        if (!fds)
            continue;
        while (const dirent* fd = readdir(fds.get())) {
            struct stat open_file {};
            if (fd->d_name[0] == '.' || stat((fd_dir + "/" + fd->d_name).c_str(), &open_file) != 0)
                continue;
            if (S_ISCHR(open_file.st_mode) && open_file.st_rdev == target.st_rdev) {
                program = first_line_of(std::string("/proc/") + process->d_name + "/comm");
                pid = process->d_name;
                return true;
            }
        }
    }
    return false;
}

bool in_group(gid_t group)
{
    // Checks the effective group first, then the supplementary groups, whose number a first
    // getgroups call with 0 returns.
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // A number that changed between the two calls counts as not in the group.
    if (getgroups(count, groups.data()) != count)
        return false;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the group database lists this user in the group, though this
// login does not have it yet.
bool joined_since_login(const group& entry)
{
    // Only the group's member list is searched for the effective user's name.
    const passwd* user = getpwuid(geteuid());
    if (user == nullptr || entry.gr_mem == nullptr)
        return false;
    for (char** member = entry.gr_mem; *member != nullptr; ++member)
        if (std::strcmp(*member, user->pw_name) == 0)
            return true;
    return false;
}

void report_denied(const std::string& node)
{
    struct stat info {};
    // With no group to name, a group without both read and write permission, or a group the
    // process already has, only the plain denial is reported; when stat fails owner is null, so
    // this branch is taken.
    const group* owner = stat(node.c_str(), &info) == 0 ? getgrgid(info.st_gid) : nullptr;
    const bool group_may = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (owner == nullptr || !group_may || in_group(info.st_gid)) {
        report(term_format(tr("%s may not be opened: permission denied"), node.c_str()));
        return;
    }
    // The two remaining reports tell a group the user joined after logging in from one the user is
    // not in; both need a fresh login.
    const std::string name = owner->gr_name;
    if (joined_since_login(*owner))
        report(term_format(tr("%s may not be opened: you joined the group %s after logging in; log in again"),
                           node.c_str(), name.c_str()));
    else
        report(term_format(tr("%s may not be opened: you are not in the group %s "
                              "(sudo usermod -aG %s $USER, then log in again)"),
                           node.c_str(), name.c_str(), name.c_str()));
}

void report_held(const std::string& node)
{
    std::string program;
    std::string pid;
    // The holder's program and process id are given only when /proc shows them; otherwise the line
    // is bare.
    if (holder_of(node, program, pid))
        report(term_format(tr("%s is held by another program (%s, process %s)"), node.c_str(), program.c_str(),
                           pid.c_str()));
    else
        report(term_format(tr("%s is held by another program"), node.c_str()));
}

// Why index 0 did not open, when the operator can do something about it.
void report_open_failure(const std::string& node, int error)
{
    // EBUSY comes from a tty another program made exclusive, EWOULDBLOCK from drv_open's lock
    // test; ENOENT, a node that has vanished, gets no line.
    if (error == EACCES || error == EPERM)
        report_denied(node);
    else if (error == EBUSY || error == EWOULDBLOCK)
        report_held(node);
    else if (error != ENOENT)
        report(term_format(tr("%s could not be opened: %s"), node.c_str(), std::strerror(error)));
}

void report_nothing_counted(const DeviceChoice& choice)
{
    // For a path, nothing counted means it is no FTDI tty of ftdi_sio; for a serial, that no
    // attached chip has it; with no choice nothing is said.
    if (!choice.path.empty())
        report(term_format(tr("%s is no FTDI tty of ftdi_sio (--list shows the attached ones)"),
                           choice.path.c_str()));
    else if (!choice.serial.empty())
        report(term_format(tr("no FTDI device with the serial number %s is attached (--list shows the attached ones)"),
                           choice.serial.c_str()));
}

DeviceUse use_of(const std::string& node)
{
    // Probes a node for the device list without keeping it: the open does not block, and no line
    // settings are changed.
    const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            return DeviceUse::Denied;
        return errno == EBUSY ? DeviceUse::Held : DeviceUse::Unknown;
    }
    // Root opens a tty that another program has made exclusive; the flag
    // still tells.
    int exclusive = 0;
    // TIOCGEXCL reads the exclusive flag another program set with TIOCEXCL; a failed non-blocking
    // flock means another instance holds the lock. Closing the descriptor drops any lock this
    // probe took.
    const bool held =
        (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) || flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held ? DeviceUse::Held : DeviceUse::Free;
}

using SettingsChange = void (*)(termios& settings, unsigned value);

// Read-modify-write of the tty's settings: change edits the copy with value passed through, and
// the result is applied at once; any failure is DRV_IO_ERROR.
DriverStatus change_settings(TtyDevice& device, SettingsChange change, unsigned value)
{
    termios settings{};
    if (tcgetattr(device.fd, &settings) != 0)
        return DRV_IO_ERROR;
    change(settings, value);
    return tcsetattr(device.fd, TCSANOW, &settings) == 0 ? DRV_OK : DRV_IO_ERROR;
}

// Raw bytes both ways with no flow control and no modem-line dependence, as
// the board and D2XX know the line. VMIN 1 keeps a read of an empty queue
// from returning 0, which is what a hung-up line returns.
void make_raw(termios& settings, unsigned)
{
    // Besides cfmakeraw, software and hardware flow control and parity checking are cleared
    // explicitly, CLOCAL drops the modem lines and CREAD enables the receiver.
    cfmakeraw(&settings);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR);
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    // No inter-byte timer: time-outs come from the deadline of each read instead.
    settings.c_cc[VTIME] = 0;
}

DriverStatus take_line(TtyDevice& device)
{
    // Runs once per handle; a failure leaves line_taken false, so the next call tries again.
    if (device.line_taken)
        return DRV_OK;
    const DriverStatus status = change_settings(device, make_raw, 0);
    if (status != DRV_OK)
        return status;
    // The lock already keeps other instances out; this keeps out programs
    // that do not lock (terminal emulators, modem managers).
    ioctl(device.fd, TIOCEXCL);
    device.line_taken = true;
    return DRV_OK;
}

// Looks up the handle and sets the line up on its first use.
DriverStatus ready_device(DriverHandle handle, TtyDevice*& device)
{
    // Every call that moves data or changes the line goes through here; drv_get_status, drv_purge
    // and drv_set_timeouts do not, so they leave the settings as found.
    device = device_of(handle);
    if (device == nullptr)
        return DRV_INVALID_HANDLE;
    return take_line(*device);
}

// limited false means no time limit; at is a CLOCK_MONOTONIC time, which changes to the wall clock
// do not move.
struct Deadline {
    bool limited = false;
    timespec at{};
};

Deadline deadline_after(std::uint32_t ms)
{
    Deadline deadline;
    // 0 ms is D2XX's no limit, not an instant expiry.
    if (ms == 0)
        return deadline;
    deadline.limited = true;
    clock_gettime(CLOCK_MONOTONIC, &deadline.at);
    // Example: 1500 ms adds 1 s and 500000000 ns; if now has 700000000 ns the sum 1200000000
    // carries, giving 2 s more and 200000000 ns.
    deadline.at.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.at.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.at.tv_nsec >= 1000000000L) {
        deadline.at.tv_sec += 1;
        deadline.at.tv_nsec -= 1000000000L;
    }
    return deadline;
}

// Waits for the descriptor to become ready for `events` until the deadline.
// DRV_OK when it is ready or the time is up (expired says which); an error
// status when the line has failed.
DriverStatus wait_for(int fd, short events, const Deadline& deadline, bool& expired)
{
    expired = false;
    timespec remaining{};
    timespec* limit = nullptr;
    if (deadline.limited) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Time left is the deadline minus now, borrowing a second when nanoseconds go negative; a
        // negative second count means the deadline has passed, so no poll is made.
        remaining.tv_sec = deadline.at.tv_sec - now.tv_sec;
        remaining.tv_nsec = deadline.at.tv_nsec - now.tv_nsec;
        if (remaining.tv_nsec < 0) {
            remaining.tv_sec -= 1;
            remaining.tv_nsec += 1000000000L;
        }
        if (remaining.tv_sec < 0) {
            expired = true;
            return DRV_OK;
        }
        limit = &remaining;
    }
    // A null limit makes ppoll wait with no end.
    pollfd entry{fd, events, 0};
    const int ready = ppoll(&entry, 1, limit, nullptr);
    // A signal counts as ready: the caller tries its read or write again, which returns EAGAIN and
    // comes back here with the time now left.
    if (ready < 0)
        return errno == EINTR ? DRV_OK : DRV_IO_ERROR;
    if (ready == 0) {
        expired = true;
        return DRV_OK;
    }
    // Error or hang-up flags fail the wait only when the wanted event is absent, so bytes still
    // queued on a dropping line can be read first.
    if ((entry.revents & events) == 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return DRV_IO_ERROR;
    return DRV_OK;
}

speed_t speed_code(std::uint32_t baud)
{
    // Only these rates are known; any other maps to B0, which drv_set_baud_rate takes as a rate
    // the tty cannot set.
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 3000000: return B3000000;
    default: return B0;
    }
}

// Input and output speeds are set alike; the code arrives through change_settings' unsigned value.
void set_speed(termios& settings, unsigned code)
{
    cfsetispeed(&settings, static_cast<speed_t>(code));
    cfsetospeed(&settings, static_cast<speed_t>(code));
}

void set_frame(termios& settings, unsigned flags)
{
    // Size, stop-bit and parity bits are cleared before the new ones are set, so nothing of the
    // old frame survives.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    settings.c_cflag |= static_cast<tcflag_t>(flags);
}

}  // namespace

void tty_set_sysfs_root(const char* root)
{
    // nullptr restores the default root.
    sysfs_root = root != nullptr ? root : "/sys";
}

void tty_set_dev_root(const char* root)
{
    dev_root = root != nullptr ? root : "/dev";
}

void drv_set_reporter(DriverReporter report_line)
{
    reporter = report_line;
}

DriverStatus drv_list_devices(std::vector<DeviceInfo>& devices)
{
    devices.clear();
    // name is the /dev node path, which is what the operator passes to choose the device; use_of
    // opens each node briefly to tell free, held and denied apart.
    for (const std::string& name : ftdi_ttys()) {
        const std::string node = node_of(name);
        devices.push_back(
            DeviceInfo{node, usb_attribute(name, "serial"), usb_attribute(name, "product"), use_of(node)});
    }
    // An unreadable sysfs just gives an empty list with DRV_OK.
    return DRV_OK;
}

DriverStatus drv_open(const DeviceChoice& choice, int index, DriverHandle* handle)
{
    // The tty list is read afresh on every call, so indexes follow what is attached now; with a
    // choice only the matching ttys count.
    const std::vector<std::string> names = counted_ttys(choice);
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) {
        // Only index 0 reports, so a failed open prints one line while calls for further indexes
        // stay quiet.
        if (index == 0)
            report_nothing_counted(choice);
        return DRV_DEVICE_NOT_FOUND;
    }
    const std::string path = node_of(names[static_cast<std::size_t>(index)]);
    // O_NONBLOCK keeps the open from waiting on modem lines and stays set, so the I/O below waits
    // through poll; O_NOCTTY keeps the tty from becoming this process's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (index == 0)
            report_open_failure(path, error);
        // ENOENT means the node vanished since it was listed, which reads as not found; every
        // other error is not opened.
        return error == ENOENT ? DRV_DEVICE_NOT_FOUND : DRV_DEVICE_NOT_OPENED;
    }
    // A device that another program holds does not open, as with D2XX; this
    // is what keeps a second mensagens off a board in use.
    if (isatty(fd) == 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A node that is no tty is refused without a report; a tty whose lock is held is reported
        // as held by another program.
        const bool held = isatty(fd) != 0;
        close(fd);
        if (index == 0 && held)
            report_open_failure(path, EWOULDBLOCK);
        return DRV_DEVICE_NOT_OPENED;
    }
    // The lock taken above stays on fd until drv_close closes it. No settings change here:
    // take_line sets the line on first use.
    auto* device = new TtyDevice;
    device->fd = fd;
    device->name = names[static_cast<std::size_t>(index)];
    *handle = device;
    return DRV_OK;
}

DriverStatus drv_close(DriverHandle handle)
{
    // The unique_ptr deletes the device on every return, whether close succeeds or not, so the
    // handle is dead afterwards.
    const std::unique_ptr<TtyDevice> device(device_of(handle));
    if (!device)
        return DRV_INVALID_HANDLE;
    // The exclusive flag is cleared only if take_line set it; closing fd also drops the lock.
    if (device->line_taken)
        ioctl(device->fd, TIOCNXCL);
    return close(device->fd) == 0 ? DRV_OK : DRV_IO_ERROR;
}

DriverStatus drv_read(DriverHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read_count)
{
    *read_count = 0;
    // A null handle is refused before a zero count returns, and a zero count returns before the
    // line is taken.
    if (handle == nullptr)
        return DRV_INVALID_HANDLE;
    if (count == 0)
        return DRV_OK;
    TtyDevice* device = nullptr;
    if (const DriverStatus status = ready_device(handle, device); status != DRV_OK)
        return status;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The deadline runs from the start of the call and covers the whole count, not each byte.
    const Deadline deadline = deadline_after(device->read_timeout_ms);
    // Takes whatever is queued and waits only when the queue is empty. Example: count 10 with a
    // 100 ms time-out, 4 bytes arrive and then none; after 100 ms the loop ends with *read_count 4
    // and DRV_OK. With no time-out it waits until all 10 have come.
    while (*read_count < count) {
        const ssize_t got = read(device->fd, bytes + *read_count, count - *read_count);
        if (got > 0) {
            *read_count += static_cast<std::uint32_t>(got);
            continue;
        }
        if (got == 0)
            return DRV_IO_ERROR;  // a hung-up line: the device has gone
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return DRV_IO_ERROR;
        bool expired = false;
        if (const DriverStatus status = wait_for(device->fd, POLLIN, deadline, expired); status != DRV_OK)
            return status;
        if (expired)
            break;
    }
    return DRV_OK;
}

DriverStatus drv_write(DriverHandle handle, const void* buffer, std::uint32_t count,
                       std::uint32_t* written)
{
    *written = 0;
    if (handle == nullptr)
        return DRV_INVALID_HANDLE;
    if (count == 0)
        return DRV_OK;
    TtyDevice* device = nullptr;
    if (const DriverStatus status = ready_device(handle, device); status != DRV_OK)
        return status;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // As with reads, one deadline covers the whole count from the start of the call.
    const Deadline deadline = deadline_after(device->write_timeout_ms);
    while (*written < count) {
        const ssize_t done = write(device->fd, bytes + *written, count - *written);
        if (done > 0) {
            *written += static_cast<std::uint32_t>(done);
            continue;
        }
        // A write of 0 bytes, or EAGAIN with the output queue full, goes on to wait for room until
        // the deadline.
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno != EAGAIN)
            return DRV_IO_ERROR;
        // Like D2XX, a write that runs out of time is no failure: the count
        // tells how far it got.
        bool expired = false;
        if (const DriverStatus status = wait_for(device->fd, POLLOUT, deadline, expired); status != DRV_OK)
            return status;
        if (expired)
            break;
    }
    return DRV_OK;
}

DriverStatus drv_get_status(DriverHandle handle, std::uint32_t* rx_queue, std::uint32_t* tx_queue,
                            std::uint32_t* event_status)
{
    *rx_queue = 0;
    *tx_queue = 0;
    *event_status = 0;
    const TtyDevice* device = device_of(handle);
    if (device == nullptr)
        return DRV_INVALID_HANDLE;
    // Reads both queue lengths without taking the line, so a status check leaves the settings as
    // found; event_status stays 0 on this backend.
    int received = 0;
    int unsent = 0;
    // Both fail with EIO once the device is unplugged.
    if (ioctl(device->fd, FIONREAD, &received) != 0 || ioctl(device->fd, TIOCOUTQ, &unsent) != 0)
        return DRV_IO_ERROR;
    *rx_queue = static_cast<std::uint32_t>(std::max(received, 0));
    *tx_queue = static_cast<std::uint32_t>(std::max(unsent, 0));
    return DRV_OK;
}

DriverStatus drv_purge(DriverHandle handle, std::uint32_t mask)
{
    const TtyDevice* device = device_of(handle);
    if (device == nullptr)
        return DRV_INVALID_HANDLE;
    // DRV_PURGE_RX drops received bytes and DRV_PURGE_TX unsent ones; both together flush both
    // queues, and neither does nothing.
    const bool rx = (mask & DRV_PURGE_RX) != 0;
    const bool tx = (mask & DRV_PURGE_TX) != 0;
    if (!rx && !tx)
        return DRV_OK;
    const int queues = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
    return tcflush(device->fd, queues) == 0 ? DRV_OK : DRV_IO_ERROR;
}

DriverStatus drv_set_timeouts(DriverHandle handle, std::uint32_t read_ms, std::uint32_t write_ms)
{
    TtyDevice* device = device_of(handle);
    if (device == nullptr)
        return DRV_INVALID_HANDLE;
    // Only stored: the next read or write builds its deadline from them, 0 meaning no limit.
    device->read_timeout_ms = read_ms;
    device->write_timeout_ms = write_ms;
    return DRV_OK;
}

DriverStatus drv_set_baud_rate(DriverHandle handle, std::uint32_t baud)
{
    TtyDevice* device = nullptr;
    if (const DriverStatus status = ready_device(handle, device); status != DRV_OK)
        return status;
    // Example: 115200 gives B115200, set for both directions; 250000 is not in the table and is
    // refused with DRV_INVALID_BAUD_RATE before the speed is touched.
    const speed_t code = speed_code(baud);
    if (code == B0)
        return DRV_INVALID_BAUD_RATE;
    return change_settings(*device, set_speed, static_cast<unsigned>(code));
}

DriverStatus drv_set_data_characteristics(DriverHandle handle, std::uint8_t word_length,
                                          std::uint8_t stop_bits, std::uint8_t parity)
{
    TtyDevice* device = nullptr;
    if (const DriverStatus status = ready_device(handle, device); status != DRV_OK)
        return status;
    // Each argument is checked and mapped to termios bits in turn; any unknown code returns
    // DRV_INVALID_PARAMETER before anything is set. Example: 8, 0, 2 gives CS8 | PARENB, even
    // parity with one stop bit.
    tcflag_t flags = 0;
    switch (word_length) {
    case 8: flags |= CS8; break;
    case 7: flags |= CS7; break;
    default: return DRV_INVALID_PARAMETER;
    }
    switch (stop_bits) {
    case 0: break;                  // 1 stop bit
    case 2: flags |= CSTOPB; break;  // 2 stop bits; D2XX's 1 (1.5 bits) has no tty setting
    default: return DRV_INVALID_PARAMETER;
    }
    switch (parity) {
    case 0: break;
    case 1: flags |= PARENB | PARODD; break;
    case 2: flags |= PARENB; break;
    case 3: flags |= PARENB | CMSPAR | PARODD; break;  // mark
    case 4: flags |= PARENB | CMSPAR; break;           // space
    default: return DRV_INVALID_PARAMETER;
    }
    return change_settings(*device, set_frame, static_cast<unsigned>(flags));
}

DriverStatus drv_set_latency_timer(DriverHandle handle, std::uint8_t ms)
{
    TtyDevice* device = nullptr;
    if (const DriverStatus status = ready_device(handle, device); status != DRV_OK)
        return status;
    // First tries ftdi_sio's latency_timer attribute, written as decimal text: 2 becomes a 2 and a
    // newline, two bytes; eight bytes hold any uint8_t value with its newline.
    const std::string attribute = sysfs_root + "/class/tty/" + device->name + "/device/latency_timer";
    const int fd = open(attribute.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        char text[8];
        const int length = std::snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(ms));
        bool stored = write(fd, text, static_cast<std::size_t>(length)) == length;
        // Both the write and the close must succeed for the value to count as stored; otherwise
        // the fallback below runs.
        stored = close(fd) == 0 && stored;
        if (stored)
            return DRV_OK;
    }
    // The attribute is root's by default. The low-latency flag, which any
    // user of the tty may set, makes ftdi_sio use 1 ms instead of its 16.
    serial_struct serial{};
    if (ioctl(device->fd, TIOCGSERIAL, &serial) != 0)
        return DRV_IO_ERROR;
    constexpr int low_latency = ASYNC_LOW_LATENCY;
    // Any value under 16 sets the flag and 16 or more clears it, so 1 and 10 get the same setting,
    // as do 20 and 255.
    if (ms < 16)
        serial.flags |= low_latency;
    else
        serial.flags &= ~low_latency;
    return ioctl(device->fd, TIOCSSERIAL, &serial) == 0 ? DRV_OK : DRV_IO_ERROR;
}

DriverStatus drv_wait_readable(DriverHandle handle, std::intptr_t key_wait, std::uint32_t max_ms)
{
    TtyDevice* device = nullptr;
    // Unlike the D2XX backend this takes the line, and it waits up to the full max_ms on both
    // descriptors.
    if (const DriverStatus status = ready_device(handle, device); status != DRV_OK)
        return status;
    int received = 0;
    if (ioctl(device->fd, FIONREAD, &received) != 0)
        return DRV_IO_ERROR;
    // Bytes already queued return at once.
    if (received > 0)
        return DRV_OK;
    // On POSIX the operator's input is a descriptor, waited on with the tty.
    const auto key_fd = static_cast<int>(key_wait);
    pollfd entries[2] = {{device->fd, POLLIN, 0}, {key_fd, POLLIN, 0}};
    // A negative key_wait leaves only the tty polled; max_ms above INT_MAX is capped, as poll
    // takes an int.
    const nfds_t count = key_fd >= 0 ? 2 : 1;
    const int ready = poll(entries, count, static_cast<int>(std::min<std::uint32_t>(max_ms, INT_MAX)));
    if (ready < 0)
        return errno == EINTR ? DRV_OK : DRV_IO_ERROR;
    // Readiness, a time-out and a signal all return DRV_OK; only an error or hang-up on the tty
    // fails the call.
    if ((entries[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return DRV_IO_ERROR;
    return DRV_OK;
}
