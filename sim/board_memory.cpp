#include "sim/board_memory.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "sim/board_lock.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Report = std::function<void(const std::string&)>;

constexpr std::uint8_t FORMAT_ALAW = 1;
constexpr std::uint8_t FORMAT_MULAW = 2;
constexpr std::uint8_t FORMAT_GSM = 3;
constexpr std::uint16_t WAV_TAG_ALAW = 6;
constexpr std::uint16_t WAV_TAG_MULAW = 7;
constexpr std::size_t GSM_FRAME = 33;
constexpr std::size_t GSM_RECORD = 34;
constexpr std::uint32_t SAMPLE_RATE = 8000;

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

bool read_file(const fs::path& path, Bytes& bytes)
{
    File file(std::fopen(path.string().c_str(), "rb"));
    if (!file)
        return false;
    bytes.clear();
    std::uint8_t chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return std::ferror(file.get()) == 0;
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
    if (name.size() < 6 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    const std::string inner = name.substr(1, name.size() - 5);
    return number_of(inner, ".bin") >= 0 || number_of(inner, ".wav") >= 0 || number_of(inner, ".gsm") >= 0;
}

// Writes the whole file; false with the system's reason in why.
bool write_file(const fs::path& path, const Bytes& bytes, std::string& why)
{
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
        report("cannot remove " + path.string() + ": " + error.message());
    return !error;
}

void put16(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& bytes, std::uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

void put_id(Bytes& bytes, const char* id)
{
    // Byte by byte: GCC 12 at -O3 reports a false -Wstringop-overflow for an
    // insert of four bytes into a vector that has just grown.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(id[i]));
}

// An 8 kHz mono 8-bit companded WAV, with the 18-byte format chunk and the
// fact chunk that non-PCM WAV files carry.
Bytes wav_copy(const Bytes& payload, std::uint16_t tag)
{
    Bytes samples = payload;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        std::swap(samples[i], samples[i + 1]);
    const auto count = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t padded = count + (count & 1);
    Bytes wav;
    put_id(wav, "RIFF");
    put32(wav, 4 + (8 + 18) + (8 + 4) + 8 + padded);
    put_id(wav, "WAVE");
    put_id(wav, "fmt ");
    put32(wav, 18);
    put16(wav, tag);
    put16(wav, 1);
    put32(wav, SAMPLE_RATE);
    put32(wav, SAMPLE_RATE);
    put16(wav, 1);
    put16(wav, 8);
    put16(wav, 0);
    put_id(wav, "fact");
    put32(wav, 4);
    put32(wav, count);
    put_id(wav, "data");
    put32(wav, count);
    wav.insert(wav.end(), samples.begin(), samples.end());
    if (count & 1)
        wav.push_back(0);
    return wav;
}

Bytes gsm_copy(const Bytes& payload)
{
    Bytes frames;
    for (std::size_t at = 0; at + GSM_RECORD <= payload.size(); at += GSM_RECORD)
        frames.insert(frames.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                      payload.begin() + static_cast<std::ptrdiff_t>(at + GSM_FRAME));
    return frames;
}

// The format tag of a WAV file's "fmt " chunk, or 0.
std::uint16_t wav_format_tag(const Bytes& wav)
{
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{wav[at]} | std::uint32_t{wav[at + 1]} << 8 |
               std::uint32_t{wav[at + 2]} << 16 | std::uint32_t{wav[at + 3]} << 24;
    };
    if (wav.size() < 12 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        return 0;
    std::size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::uint64_t size = u32(at + 4);
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0)
            return at + 10 <= wav.size() ? static_cast<std::uint16_t>(wav[at + 8] | wav[at + 9] << 8) : 0;
        const std::uint64_t next = at + 8 + size + (size & 1);
        if (next > wav.size())
            return 0;
        at = static_cast<std::size_t>(next);
    }
    return 0;
}

std::uint8_t stored_format(const std::string& folder, int number)
{
    Bytes copy;
    if (read_file(message_path(folder, number, ".gsm"), copy))
        return FORMAT_GSM;
    if (!read_file(message_path(folder, number, ".wav"), copy))
        return 0;
    switch (wav_format_tag(copy)) {
    case WAV_TAG_ALAW:
        return FORMAT_ALAW;
    case WAV_TAG_MULAW:
        return FORMAT_MULAW;
    default:
        return 0;
    }
}

// What stands between the board and its folder: the folder's name, the lock
// once taken, and where problems are reported.
struct Memory {
    std::string folder;
    BoardLockHandle lock;
    Report report;
};

// Takes the folder for this board, creating it first when asked.
bool hold_folder(Memory& memory, bool create)
{
    if (memory.lock)
        return true;
    if (create) {
        std::error_code error;
        fs::create_directories(memory.folder, error);
        if (error) {
            memory.report("cannot create " + memory.folder + ": " + error.message());
            return false;
        }
    }
    memory.lock = board_lock_take(memory.folder);
    if (!memory.lock)
        memory.report(memory.folder + " is held by another mensagens-sim");
    return memory.lock != nullptr;
}

// NNN.bin and its copy change as a pair: both are written under temporary
// names first (a full disk leaves the old pair), then NNN.bin goes, the copy
// takes its place and NNN.bin comes back last. A message is its NNN.bin, so a
// kill in between leaves the old pair or none; a copy left without its
// NNN.bin and the temporaries go at the next start. False after a report when
// the folder did not take the message.
bool store(Memory& memory, int number, const SimMessage& message)
{
    if (!hold_folder(memory, true))
        return false;
    const Report& report = memory.report;
    const fs::path bin = message_path(memory.folder, number, ".bin");
    const fs::path wav = message_path(memory.folder, number, ".wav");
    const fs::path gsm = message_path(memory.folder, number, ".gsm");
    const bool is_wav = message.format == FORMAT_ALAW || message.format == FORMAT_MULAW;
    const bool is_gsm = message.format == FORMAT_GSM;
    const bool has_copy = is_wav || is_gsm;
    const fs::path& copy = is_wav ? wav : gsm;

    std::error_code error;
    const auto give_up = [&] {
        fs::remove(temporary_for(bin), error);
        if (has_copy)
            fs::remove(temporary_for(copy), error);
        return false;
    };
    std::string why;
    if (!write_file(temporary_for(bin), message.payload, why)) {
        report("cannot write " + bin.string() + ": " + why);
        return give_up();
    }
    if (has_copy) {
        const Bytes bytes = is_gsm ? gsm_copy(message.payload)
                                   : wav_copy(message.payload,
                                              message.format == FORMAT_ALAW ? WAV_TAG_ALAW : WAV_TAG_MULAW);
        if (!write_file(temporary_for(copy), bytes, why)) {
            report("cannot write " + copy.string() + ": " + why);
            return give_up();
        }
    }
    if (!remove_file(bin, report) || (!is_wav && !remove_file(wav, report)) ||
        (!is_gsm && !remove_file(gsm, report)))
        return give_up();
    if (has_copy) {
        fs::rename(temporary_for(copy), copy, error);
        if (error) {
            report("cannot write " + copy.string() + ": " + error.message());
            return give_up();
        }
    }
    fs::rename(temporary_for(bin), bin, error);
    if (error) {
        report("cannot write " + bin.string() + ": " + error.message());
        give_up();
        if (has_copy)
            fs::remove(copy, error);
        return false;
    }
    return true;
}

// Removes the temporaries of a store that was cut short and any copy whose
// NNN.bin is gone.
void tidy(const std::string& folder, const Report& report)
{
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        int number = number_of(name, ".wav");
        if (number < 0)
            number = number_of(name, ".gsm");
        if (is_temporary(name) || (number >= 0 && !fs::exists(message_path(folder, number, ".bin"), error)))
            leftovers.push_back(entry.path());
    }
    for (const fs::path& path : leftovers)
        remove_file(path, report);
}

// False after a report when a message stays.
bool erase(Memory& memory)
{
    const std::string& folder = memory.folder;
    std::error_code error;
    if (!fs::exists(folder, error))
        return true;
    if (!hold_folder(memory, false))
        return false;
    fs::directory_iterator entries(folder, error);
    if (error) {
        memory.report("cannot read " + folder + ": " + error.message());
        return false;
    }
    std::vector<fs::path> messages;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (number_of(name, ".bin") >= 0 || number_of(name, ".wav") >= 0 || number_of(name, ".gsm") >= 0)
            messages.push_back(entry.path());
    }
    bool erased = true;
    for (const fs::path& path : messages)
        erased = remove_file(path, memory.report) && erased;
    return erased;
}

}  // namespace

int board_memory_open(SimBoard& board, const std::string& folder, const Report& report)
{
    auto memory = std::make_shared<Memory>(Memory{folder, nullptr, report});
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            report(folder + " is not a folder");
            return 1;
        }
        if (!hold_folder(*memory, false))
            return BOARD_MEMORY_HELD;
        tidy(folder, report);
        fs::directory_iterator entries(folder, error);
        if (error) {
            report("cannot read " + folder + ": " + error.message());
            return 1;
        }
        for (const fs::directory_entry& entry : entries) {
            const int number = number_of(entry.path().filename().string(), ".bin");
            if (number < 0)
                continue;
            SimMessage message;
            if (!read_file(entry.path(), message.payload)) {
                report("cannot read " + entry.path().string());
                continue;
            }
            message.format = stored_format(folder, number);
            board.messages[number] = std::move(message);
        }
    }
    SimBoard* const owner = &board;
    board.on_store = [memory, owner](int number, const SimMessage& message) {
        if (!store(*memory, number, message))
            owner->memory_failed = true;
    };
    board.on_erase = [memory, owner] {
        if (!erase(*memory))
            owner->memory_failed = true;
    };
    return 0;
}
