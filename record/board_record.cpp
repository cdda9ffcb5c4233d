/*
 * Keeps each board's log of loads, failures and erasures as JSON lines. record_event stamps an
 * event with time, host, tool and serial, formats it through record_line and appends it to a file
 * named from the serial. read_record parses such a file back line by line through event_of, and
 * board_holdings replays the events in order to say what the board holds. Reading mirrors writing:
 * number and file are written only for Loaded and Failed, bytes and sha256 only for Loaded, and
 * event_of requires exactly those fields for each kind. Ordered JSON keeps the keys in the order
 * they are set.
 */
#include "record/board_record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "record/record_platform.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"
#include "upload/regular_file.h"

namespace {

using Json = nlohmann::ordered_json;

const char* kind_name(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Loaded: return "loaded";
    case RecordKind::Failed: return "failed";
    case RecordKind::Erased: return "erased";
    }
    // Reached only for a value outside the three named kinds, which is then written as "failed".
    return "failed";
}

// The reverse of kind_name, found by trying each kind; any other name gives false and leaves kind
// unchanged.
bool kind_of(const std::string& name, RecordKind& kind)
{
    for (RecordKind each : {RecordKind::Loaded, RecordKind::Failed, RecordKind::Erased}) {
        if (name == kind_name(each)) {
            kind = each;
            return true;
        }
    }
    return false;
}

bool is_sha256(const std::string& text)
{
    // Exactly 64 lowercase hex digits; an uppercase digest is refused.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool string_field(const Json& line, const char* name, std::string& value)
{
    const auto found = line.find(name);
    if (found == line.end() || !found->is_string())
        return false;
    value = found->get<std::string>();
    return true;
}

template <typename Integer>
bool integer_field(const Json& line, const char* name, std::int64_t least, std::int64_t most, Integer& value)
{
    const auto found = line.find(name);
    if (found == line.end() || !found->is_number_integer())
        return false;
    const std::int64_t number = found->get<std::int64_t>();
    // A number stored unsigned is compared as unsigned first, so a value above INT64_MAX is
    // refused before its signed reading could wrap.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(most))
        return false;
    if (number < least || number > most)
        return false;
    // Callers give bounds that fit Integer, 0 to 255 for an int number and up to INT64_MAX for
    // int64 bytes, so the cast keeps the value.
    value = static_cast<Integer>(number);
    return true;
}

// A line as written, or false when any field its event needs is missing or
// wrong.
bool event_of(const std::string& text, RecordEvent& event)
{
    // With no callback and exceptions off, bad JSON yields a discarded value instead of throwing.
    const Json line = Json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object())
        return false;
    std::string kind;
    if (!string_field(line, "event", kind) || !kind_of(kind, event.event) || !string_field(line, "time", event.time) ||
        !string_field(line, "host", event.host) || !string_field(line, "board", event.board))
        return false;
    // tool is optional: a line without it still parses, with tool left as it was, empty for a
    // fresh event.
    string_field(line, "tool", event.tool);
    if (event.event == RecordKind::Erased)
        return true;
    if (!integer_field(line, "number", 0, 255, event.number) || !string_field(line, "file", event.file))
        return false;
    if (event.event == RecordKind::Failed)
        return true;
    return integer_field(line, "bytes", 0, INT64_MAX, event.bytes) && string_field(line, "sha256", event.sha256) &&
           is_sha256(event.sha256);
}

struct FileClose {
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

}  // namespace

std::string choose_record_folder(const char* option, const char* environment, bool simulator)
{
    // An empty value counts as unset, so an empty option falls through to the environment and then
    // to the default.
    if (option != nullptr && *option != '\0')
        return option;
    if (environment != nullptr && *environment != '\0')
        return environment;
    return default_record_folder(simulator);
}

RecordWriter record_writer(const std::string& folder, const std::string& program)
{
    return RecordWriter{folder, program + " " + MENSAGENS_VERSION, record_host_name()};
}

std::string record_file_name(const std::string& serial)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        // Explicit ASCII ranges rather than the locale's character classes, so which bytes pass
        // never depends on the locale.
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.';
        if (plain) {
            name += c;
        } else {
            // Each other byte becomes % and two uppercase hex digits: "A/B" gives "A%2FB.jsonl",
            // and '%' itself becomes "%25", so two serials never share a file name.
            name += '%';
            name += digits[byte >> 4];
            name += digits[byte & 0x0F];
        }
    }
    return name + ".jsonl";
}

std::string record_path(const std::string& folder, const std::string& serial)
{
    return (std::filesystem::path(folder) / record_file_name(serial)).string();
}

std::string record_line(const RecordEvent& event)
{
    Json line;
    line["time"] = event.time;
    line["host"] = event.host;
    line["tool"] = event.tool;
    line["board"] = event.board;
    line["event"] = kind_name(event.event);
    if (event.event != RecordKind::Erased) {
        line["number"] = event.number;
        line["file"] = event.file;
    }
    if (event.event == RecordKind::Loaded) {
        line["bytes"] = event.bytes;
        line["sha256"] = event.sha256;
    }
    // No indent gives one line; the replace handler substitutes bad UTF-8 instead of throwing.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string record_time_now()
{
    using namespace std::chrono;
    // Floored to whole seconds, then to days; the remainder gives the time of day, and
    // system_clock counts from the UTC epoch, so the text is in UTC.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{now - day};
    char text[32];
    (void)std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                        static_cast<int>(time.seconds().count()));
    return text;
}

int record_event(const RecordWriter& writer, const std::string& serial, RecordEvent event, std::string& error)
{
    if (writer.folder.empty()) {
        error = tr("no record folder: give --record DIR or set MENSAGENS_RECORD");
        return 1;
    }
    std::error_code made;
    // Succeeds without an error when the folder already exists.
    std::filesystem::create_directories(writer.folder, made);
    if (made) {
        // TRANSLATORS: a folder, then the system's reason.
        error = term_format(tr("the record folder %s cannot be made: %s"), writer.folder.c_str(),
                            made.message().c_str());
        return 1;
    }
    // The event is taken by value, so these stamps overwrite only this copy, never the caller's.
    event.time = record_time_now();
    event.host = writer.host;
    event.tool = writer.tool;
    event.board = serial;
    const std::string path = record_path(writer.folder, serial);
    std::string reason;
    if (append_record_line(path, record_line(event), reason) != 0) {
        // TRANSLATORS: a file, then the system's reason.
        error = term_format(tr("the record %s cannot be written: %s"), path.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}

int read_record(const std::string& path, std::vector<RecordEvent>& events,
                const std::function<void(const std::string&)>& warn)
{
    std::error_code missing;
    // A path whose existence cannot be checked sets missing and falls through to opening, which
    // reports it unreadable rather than missing.
    if (!std::filesystem::exists(path, missing) && !missing)
        return RECORD_MISSING;
    const std::unique_ptr<std::FILE, FileClose> file(open_regular_file(path.c_str(), "rb"));
    if (!file) {
        warn(term_format(tr("the record %s cannot be read"), path.c_str()));
        return RECORD_UNREADABLE;
    }
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        text.append(chunk, got);
    if (std::ferror(file.get()) != 0) {
        warn(term_format(tr("the record %s cannot be read to its end"), path.c_str()));
        return RECORD_UNREADABLE;
    }
    std::size_t start = 0;
    // number counts every line, blank ones too, so a warning names the file's own line; a last
    // line without a newline ends at the text's end.
    for (long number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lines of only spaces, tabs or a carriage return left by CRLF endings are skipped without
        // a warning.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        RecordEvent event;
        if (event_of(line, event))
            events.push_back(std::move(event));
        else
            // TRANSLATORS: the record's file and the line's number.
            warn(term_format(tr("%s:%ld: a damaged line, skipped"), path.c_str(), number));
    }
    return RECORD_READ;
}

BoardHoldings board_holdings(const std::vector<RecordEvent>& events)
{
    BoardHoldings holdings;
    // Keyed by number, so a later Loaded replaces an earlier one and the messages come out in
    // ascending order.
    std::map<int, RecordEvent> held;
    for (const RecordEvent& event : events) {
        switch (event.event) {
        case RecordKind::Erased:
            // An erase forgets every earlier load; last_erase keeps the latest erase.
            held.clear();
            holdings.erased = true;
            holdings.last_erase = event;
            break;
        case RecordKind::Loaded: held[event.number] = event; break;
        // A Failed removes its number, so a later failure undoes an earlier Loaded of that number.
        case RecordKind::Failed: held.erase(event.number); break;
        }
    }
    for (auto& [number, event] : held)
        holdings.messages.push_back(std::move(event));
    return holdings;
}

const RecordEvent* held_message(const BoardHoldings& holdings, int number)
{
    // messages hold at most one event per number, since they come from a map, so the first match
    // is the only one.
    for (const RecordEvent& event : holdings.messages)
        if (event.number == number)
            return &event;
    return nullptr;
}
