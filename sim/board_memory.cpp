#include "sim/board_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "sim/board_lock.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"
#include "upload/regular_file.h"
#include "upload/riff.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Report = std::function<void(const std::string&)>;
// A folder's entries by name, each with what it is (a link not followed).
using Entries = std::vector<std::pair<std::string, fs::file_type>>;

// The lock of a held folder on Windows, a file in it.
constexpr char WINDOWS_LOCK[] = ".lock";
// The header of the board's own WAV copies is 58 bytes; a copy's format tag
// is looked for no further than this.
constexpr std::size_t WAV_HEADER_MOST = 4096;
constexpr char MARKER_TEXT[] =
    "This folder is the message memory of a board simulated by mensagens-sim.\n"
    "It removes only its message files (NNN.bin, NNN.wav, NNN.gsm) and its own\n"
    "temporaries here; other files are left alone.\n";

struct FileCloser {
    // Writes close by hand and look at the result; here only reads and
    // abandoned writes are closed.
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string three_digits(int number)
{
    char name[8];
    (void)std::snprintf(name, sizeof name, "%03d", number & 0xFF);
    return name;
}

fs::path message_path(const std::string& folder, int number, const char* extension)
{
    return fs::path(folder) / (three_digits(number) + extension);
}

// The message number of a name such as "007.bin", or -1.
int number_of(const std::string& name, const char* extension)
{
    if (name.size() != 3 + std::strlen(extension) || name.compare(3, std::string::npos, extension) != 0)
        return -1;
    int number = 0;
    for (int i = 0; i < 3; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number <= 255 ? number : -1;
}

bool is_message_file(const std::string& name)
{
    return number_of(name, ".bin") >= 0 || number_of(name, ".wav") >= 0 || number_of(name, ".gsm") >= 0;
}

// The number of a copy to play (NNN.wav or NNN.gsm), or -1.
int copy_number(const std::string& name)
{
    const int number = number_of(name, ".wav");
    return number >= 0 ? number : number_of(name, ".gsm");
}

// What is at path itself, a symbolic link not followed; not_found when
// nothing is, none when it cannot be looked at.
fs::file_type type_at(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type();
}

// The board's files are regular files it wrote: never links, FIFOs or
// devices, which it neither reads nor removes.
bool is_plain(fs::file_type type)
{
    return type == fs::file_type::regular;
}

// What stands under a name the board would write, in two sentences: that it
// is there, and that it is left alone.
struct NotOurs {
    const char* is;
    const char* left_alone;
};

NotOurs not_ours(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return {tr_noop("%s is a folder"), tr_noop("%s is a folder, not a file the board wrote: left alone")};
    case fs::file_type::symlink:
        return {tr_noop("%s is a symbolic link"),
                tr_noop("%s is a symbolic link, not a file the board wrote: left alone")};
    case fs::file_type::fifo:
        return {tr_noop("%s is a FIFO"), tr_noop("%s is a FIFO, not a file the board wrote: left alone")};
    case fs::file_type::socket:
        return {tr_noop("%s is a socket"), tr_noop("%s is a socket, not a file the board wrote: left alone")};
    case fs::file_type::block:
    case fs::file_type::character:
        return {tr_noop("%s is a device"), tr_noop("%s is a device, not a file the board wrote: left alone")};
    default:
        return {tr_noop("%s is not a regular file"),
                tr_noop("%s is not a regular file, not a file the board wrote: left alone")};
    }
}

// A name as the operator can read it on standard error: control characters
// escaped.
std::string shown(const std::string& name)
{
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

std::string shown(const fs::path& path)
{
    return shown(path.string());
}

std::string is_what(const fs::path& path, fs::file_type type)
{
    return term_format(tr(not_ours(type).is), shown(path).c_str());
}

std::string left_alone(const fs::path& path, fs::file_type type)
{
    return term_format(tr(not_ours(type).left_alone), shown(path).c_str());
}

// Reads a regular file of at most limit bytes, through the open that refuses
// FIFOs and devices without waiting. False with the reason in why.
bool read_file(const fs::path& path, std::uint64_t limit, Bytes& bytes, std::string& why)
{
    errno = 0;
    File file(open_regular_file(path.string().c_str(), "rb"));
    if (!file) {
        why = errno != 0 ? std::strerror(errno) : tr("not a regular file");
        return false;
    }
    bytes.clear();
    const std::string too_large =
        term_format(tr_plural("more than the board takes (%s byte)", "more than the board takes (%s bytes)",
                              static_cast<unsigned long>(limit)),
                    std::to_string(limit).c_str());
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > limit) {
        why = too_large;
        return false;
    }
    std::uint8_t chunk[4096];
    std::size_t got;
    // Bounded again as it is read: the file may grow meanwhile.
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        if (got > limit - bytes.size()) {
            why = too_large;
            bytes.clear();
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file.get()) != 0) {
        why = tr("read error");
        return false;
    }
    return true;
}

// The temporary name a file of the folder is written under: hidden, and no
// message file's name. Built by appending: GCC 12 at -O3 takes "." + string
// for an overlapping copy (a false -Wrestrict).
fs::path temporary_for(const fs::path& path)
{
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp";
    return path.parent_path() / name;
}

bool is_temporary(const std::string& name)
{
    if (name == std::string(BOARD_MEMORY_MARKER) + ".tmp")
        return true;
    if (name.size() < 6 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    return is_message_file(name.substr(1, name.size() - 5));
}

// Writes the whole file under a name of the board's own; false with the
// reason in why. A file of that name left by an earlier run goes first; what
// the board did not write (a FIFO would block the open) stays.
bool write_file(const fs::path& path, const Bytes& bytes, std::string& why)
{
    const fs::file_type type = type_at(path);
    if (type != fs::file_type::not_found) {
        std::error_code error;
        if (!is_plain(type)) {
            why = is_what(path, type);
            return false;
        }
        fs::remove(path, error);
        if (error) {
            why = error.message();
            return false;
        }
    }
    errno = 0;
    File file(std::fopen(path.string().c_str(), "wb"));
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    if (!written)
        why = std::strerror(errno);
    // A full disk often shows only when the buffer goes out.
    if (std::fclose(file.release()) != 0 && written) {
        why = std::strerror(errno);
        written = false;
    }
    return written;
}

// Removes a file that may not be there; false after a report when it stays.
bool remove_file(const fs::path& path, const Report& report)
{
    std::error_code error;
    fs::remove(path, error);
    if (error)
        report(term_format(tr("cannot remove %s: %s"), shown(path).c_str(), error.message().c_str()));
    return !error;
}

// An 8 kHz mono 8-bit companded WAV, with the 18-byte format chunk and the
// fact chunk that non-PCM WAV files carry.
Bytes wav_copy(const Bytes& payload, std::uint16_t tag)
{
    Bytes samples = payload;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        std::swap(samples[i], samples[i + 1]);
    Bytes wav;
    put_wav_header(wav, tag, samples.size());
    wav.insert(wav.end(), samples.begin(), samples.end());
    if (samples.size() % 2 != 0)
        wav.push_back(0);
    return wav;
}

Bytes gsm_copy(const Bytes& payload)
{
    Bytes frames;
    for (std::size_t at = 0; at + GSM_RECORD_BYTES <= payload.size(); at += GSM_RECORD_BYTES)
        frames.insert(frames.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                      payload.begin() + static_cast<std::ptrdiff_t>(at + GSM_FRAME_BYTES));
    return frames;
}

std::uint8_t stored_format(const std::string& folder, int number)
{
    if (is_plain(type_at(message_path(folder, number, ".gsm"))))
        return FORMAT_GSM;
    const fs::path wav = message_path(folder, number, ".wav");
    if (!is_plain(type_at(wav)))
        return 0;
    File file(open_regular_file(wav.string().c_str(), "rb"));
    if (!file)
        return 0;
    Bytes header(WAV_HEADER_MOST);
    header.resize(std::fread(header.data(), 1, header.size(), file.get()));
    switch (wav_format_tag(header.data(), header.size())) {
    case WAV_TAG_ALAW:
        return FORMAT_ALAW;
    case WAV_TAG_MULAW:
        return FORMAT_MULAW;
    default:
        return 0;
    }
}

// The entries of a folder by name, each with what it is, a link not
// followed. False with the reason in why when the folder cannot be read.
bool list_folder(const std::string& folder, Entries& entries, std::string& why)
{
    std::error_code error;
    fs::directory_iterator at(folder, error);
    for (; !error && at != fs::directory_iterator(); at.increment(error)) {
        std::error_code type_error;
        entries.emplace_back(at->path().filename().string(), at->symlink_status(type_error).type());
    }
    if (error)
        why = error.message();
    return !error;
}

// What stands between the board and its folder: the folder's name, the lock,
// the folders this board made (deepest first) and where problems are
// reported. The last holder lets the folder go, removing what the board made
// when it holds no message.
struct Memory {
    std::string folder;
    BoardLockHandle lock;
    Report report;
    std::vector<fs::path> made;

    Memory(std::string folder_name, Report reporter) : folder(std::move(folder_name)), report(std::move(reporter)) {}
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory();
};

Memory::~Memory()
{
    try {
        if (!lock || made.empty())
            return;
        Entries entries;
        std::string why;
        if (!list_folder(folder, entries, why))
            return;
        for (const auto& [name, type] : entries)
            if (name != BOARD_MEMORY_MARKER && name != WINDOWS_LOCK)
                return;
        std::error_code error;
        fs::remove(fs::path(folder) / BOARD_MEMORY_MARKER, error);
        lock.reset();
        for (const fs::path& path : made)
            fs::remove(path, error);  // only while empty: nothing is lost
    } catch (const std::exception&) {
        // The folder stays; it holds no message.
    }
}

// Why a folder without the marker is not the board's to take: its names that
// are not whole message pairs or the board's temporaries; none when it may be
// taken over.
std::vector<std::string> foreign_names(const Entries& entries)
{
    std::set<int> bins;
    std::set<int> copies;
    for (const auto& [name, type] : entries) {
        if (!is_plain(type))
            continue;
        if (const int number = number_of(name, ".bin"); number >= 0)
            bins.insert(number);
        else if (const int copy = copy_number(name); copy >= 0)
            copies.insert(copy);
    }
    std::vector<std::string> foreign;
    for (const auto& [name, type] : entries) {
        bool ours = false;
        if (is_plain(type)) {
            if (const int number = number_of(name, ".bin"); number >= 0)
                ours = copies.count(number) > 0;
            else if (const int copy = copy_number(name); copy >= 0)
                ours = bins.count(copy) > 0;
            else
                ours = is_temporary(name) || name == WINDOWS_LOCK;
        }
        if (!ours)
            foreign.push_back(name);
    }
    std::sort(foreign.begin(), foreign.end());
    return foreign;
}

std::string listed(const std::vector<std::string>& names)
{
    constexpr std::size_t SHOWN = 4;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < SHOWN; ++i)
        text += (i == 0 ? "" : ", ") + shown(names[i]);
    if (names.size() > SHOWN) {
        const std::string more = std::to_string(names.size() - SHOWN);
        // TRANSLATORS: the first %s is a list of names, the second a count of more.
        text = term_format(tr("%s and %s more"), text.c_str(), more.c_str());
    }
    return text;
}

// Makes the folder and the folders above it that are missing, noting each.
bool make_folder(Memory& memory)
{
    std::vector<fs::path> missing;
    for (fs::path path = memory.folder; !path.empty(); path = path.parent_path()) {
        if (type_at(path) != fs::file_type::not_found)
            break;
        missing.push_back(path);
        if (path == path.parent_path())
            break;
    }
    std::error_code error;
    fs::create_directories(memory.folder, error);
    if (error) {
        memory.report(term_format(tr("cannot make %s: %s"), shown(memory.folder).c_str(), error.message().c_str()));
        for (const fs::path& path : missing)
            fs::remove(path, error);
        return false;
    }
    memory.made = std::move(missing);
    return true;
}

// Writes the marker anew: the proof, at the start, that the folder takes a file.
bool write_marker(Memory& memory)
{
    const fs::path marker = fs::path(memory.folder) / BOARD_MEMORY_MARKER;
    const fs::path temporary = fs::path(memory.folder) / (std::string(BOARD_MEMORY_MARKER) + ".tmp");
    const std::string text = MARKER_TEXT;
    std::string why;
    std::error_code error;
    if (write_file(temporary, Bytes(text.begin(), text.end()), why)) {
        fs::rename(temporary, marker, error);
        if (!error)
            return true;
        why = error.message();
    }
    fs::remove(temporary, error);
    memory.report(term_format(tr("cannot write %s: %s"), shown(marker).c_str(), why.c_str()));
    return false;
}

// NNN.bin and its copy change as a pair: both are written under temporary
// names first (a full disk leaves the old pair), then NNN.bin goes, the copy
// takes its place and NNN.bin comes back last. A message is its NNN.bin, so a
// kill in between leaves the old pair or none; a copy left without its
// NNN.bin and the temporaries go at the next start. A name held by something
// the board did not write (a folder, a link, a FIFO) stays, and the store
// fails. False after a report when the folder did not take the message.
bool store(Memory& memory, int number, const SimMessage& message)
{
    const Report& report = memory.report;
    const fs::path bin = message_path(memory.folder, number, ".bin");
    const fs::path wav = message_path(memory.folder, number, ".wav");
    const fs::path gsm = message_path(memory.folder, number, ".gsm");
    for (const fs::path& path : {bin, wav, gsm}) {
        const fs::file_type type = type_at(path);
        if (type != fs::file_type::not_found && !is_plain(type)) {
            report(term_format(tr("cannot write %s: %s"), shown(bin).c_str(), left_alone(path, type).c_str()));
            return false;
        }
    }
    const bool is_wav = message.format == FORMAT_ALAW || message.format == FORMAT_MULAW;
    const bool is_gsm = message.format == FORMAT_GSM;
    const bool has_copy = is_wav || is_gsm;
    const fs::path& copy = is_wav ? wav : gsm;

    std::error_code error;
    const auto give_up = [&] {
        if (is_plain(type_at(temporary_for(bin))))
            fs::remove(temporary_for(bin), error);
        if (has_copy && is_plain(type_at(temporary_for(copy))))
            fs::remove(temporary_for(copy), error);
        return false;
    };
    std::string why;
    if (!write_file(temporary_for(bin), message.payload, why)) {
        report(term_format(tr("cannot write %s: %s"), shown(bin).c_str(), why.c_str()));
        return give_up();
    }
    if (has_copy) {
        const Bytes bytes = is_gsm ? gsm_copy(message.payload)
                                   : wav_copy(message.payload,
                                              message.format == FORMAT_ALAW ? WAV_TAG_ALAW : WAV_TAG_MULAW);
        if (!write_file(temporary_for(copy), bytes, why)) {
            report(term_format(tr("cannot write %s: %s"), shown(copy).c_str(), why.c_str()));
            return give_up();
        }
    }
    if (!remove_file(bin, report) || (!is_wav && !remove_file(wav, report)) ||
        (!is_gsm && !remove_file(gsm, report)))
        return give_up();
    if (has_copy) {
        fs::rename(temporary_for(copy), copy, error);
        if (error) {
            report(term_format(tr("cannot write %s: %s"), shown(copy).c_str(), error.message().c_str()));
            return give_up();
        }
    }
    fs::rename(temporary_for(bin), bin, error);
    if (error) {
        report(term_format(tr("cannot write %s: %s"), shown(bin).c_str(), error.message().c_str()));
        give_up();
        if (has_copy)
            fs::remove(copy, error);
        return false;
    }
    return true;
}

// Removes the temporaries of a store that was cut short and any copy whose
// NNN.bin is gone; nothing else, and nothing that is not a regular file.
void tidy(const std::string& folder, const Entries& entries,
          const Report& report)
{
    std::set<std::string> names;
    for (const auto& entry : entries)
        names.insert(entry.first);
    for (const auto& [name, type] : entries) {
        if (!is_plain(type))
            continue;
        const int number = copy_number(name);
        if (is_temporary(name) || (number >= 0 && names.count(three_digits(number) + ".bin") == 0))
            remove_file(fs::path(folder) / name, report);
    }
}

// False after a report when a file of the board's stays.
bool erase(Memory& memory)
{
    const std::string& folder = memory.folder;
    Entries entries;
    std::string why;
    if (!list_folder(folder, entries, why)) {
        memory.report(term_format(tr("cannot read %s: %s"), shown(folder).c_str(), why.c_str()));
        return false;
    }
    bool erased = true;
    for (const auto& [name, type] : entries) {
        if (!is_message_file(name))
            continue;
        const fs::path path = fs::path(folder) / name;
        // What the board did not write holds none of its messages.
        if (is_plain(type))
            erased = remove_file(path, memory.report) && erased;
        else
            memory.report(left_alone(path, type));
    }
    return erased;
}

// Takes the messages the folder holds: regular NNN.bin files of at most the
// board's capacity. Anything else under a message's name is named and left.
void load(SimBoard& board, const std::string& folder, const Report& report)
{
    Entries entries;
    std::string why;
    if (!list_folder(folder, entries, why)) {
        report(term_format(tr("cannot read %s: %s"), shown(folder).c_str(), why.c_str()));
        return;
    }
    const std::uint64_t limit = std::min<std::uint64_t>(board.capacity, INT32_MAX);
    for (const auto& [name, type] : entries) {
        if (!is_message_file(name))
            continue;
        const fs::path path = fs::path(folder) / name;
        if (!is_plain(type)) {
            report(left_alone(path, type));
            continue;
        }
        const int number = number_of(name, ".bin");
        if (number < 0)
            continue;
        SimMessage message;
        bool read = false;
        try {
            read = read_file(path, limit, message.payload, why);
        } catch (const std::bad_alloc&) {
            why = tr("not enough memory");
        }
        if (!read) {
            report(term_format(tr("cannot read %s: %s; left out of the board's memory"), shown(path).c_str(),
                               why.c_str()));
            continue;
        }
        message.format = stored_format(folder, number);
        board.messages[number] = std::move(message);
    }
}

int open_memory(SimBoard& board, const std::string& folder, const Report& report)
{
    auto memory = std::make_shared<Memory>(folder, report);
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    bool made = false;
    if (status.type() == fs::file_type::not_found) {
        if (!make_folder(*memory))
            return 1;
        made = true;
    } else if (error) {
        report(term_format(tr("cannot use %s: %s"), shown(folder).c_str(), error.message().c_str()));
        return 1;
    } else if (!fs::is_directory(status)) {
        report(term_format(tr("%s is not a folder"), shown(folder).c_str()));
        return 1;
    }
    Entries entries;
    std::string why;
    if (!made) {
        if (!list_folder(folder, entries, why)) {
            report(term_format(tr("cannot read %s: %s"), shown(folder).c_str(), why.c_str()));
            return 1;
        }
        const bool marked = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
            return entry.first == BOARD_MEMORY_MARKER && is_plain(entry.second);
        });
        const std::vector<std::string> foreign = marked ? std::vector<std::string>{} : foreign_names(entries);
        if (!foreign.empty()) {
            report(term_format(tr("%s is not a board's memory: the board did not write %s (give --board a new or "
                                  "empty folder)"),
                               shown(folder).c_str(), listed(foreign).c_str()));
            return 1;
        }
    }
    memory->lock = board_lock_take(folder);
    if (!memory->lock) {
        memory->made.clear();
        report(term_format(tr("%s is held by another mensagens-sim"), shown(folder).c_str()));
        return BOARD_MEMORY_HELD;
    }
    if (!write_marker(*memory))
        return 1;
    // Looked at again now that the folder is held: another board may have
    // had it until then.
    entries.clear();
    if (!list_folder(folder, entries, why)) {
        report(term_format(tr("cannot read %s: %s"), shown(folder).c_str(), why.c_str()));
        return 1;
    }
    tidy(folder, entries, report);
    load(board, folder, report);

    board.on_store = [memory](int number, const SimMessage& message) {
        bool stored = false;
        try {
            stored = store(*memory, number, message);
        } catch (const std::exception& failure) {
            memory->report(term_format(tr("cannot store message %d: %s"), number, failure.what()));
        }
        return stored;
    };
    board.on_erase = [memory] {
        bool erased = false;
        try {
            erased = erase(*memory);
        } catch (const std::exception& failure) {
            memory->report(term_format(tr("cannot erase the messages: %s"), failure.what()));
        }
        return erased;
    };
    return 0;
}

}  // namespace

int board_memory_open(SimBoard& board, const std::string& folder, const Report& report)
{
    try {
        return open_memory(board, folder, report);
    } catch (const std::exception& failure) {
        report(term_format(tr("cannot use %s: %s"), shown(folder).c_str(), failure.what()));
        return 1;
    }
}

void board_memory_close(SimBoard& board)
{
    board.on_store = nullptr;
    board.on_erase = nullptr;
}
