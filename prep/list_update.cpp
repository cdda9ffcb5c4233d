/*
 * Rewrites a message list while keeping its other lines: find_list_entries walks the list through
 * read_message_list, with note_entry as its callback, to learn which line last holds each number's
 * entry and which numbers appear. updated_list_text then puts a run's entries in place of those
 * lines or appends them. Its line numbers index the lines of old_text, so they are only right for
 * the text they were found in.
 */
#include "prep/list_update.h"

#include <algorithm>

#include "list/message_list.h"
#include "upload/upload.h"

namespace {

// Both outputs of the walk, passed to the callback through read_message_list's void pointer.
struct Found {
    std::map<int, int>* last_line;
    std::vector<int>* taken;
};

int note_entry(const ListLine& line, void* context)
{
    auto& found = *static_cast<Found*>(context);
    if (line.kind != ListLineKind::ENTRY)
        return 0;
    // Only the low byte of the number counts: an entry for 257 is noted as 1.
    const int number = line.number & 0xFF;
    // taken holds each number once, in the order it was first seen.
    if (std::find(found.taken->begin(), found.taken->end(), number) == found.taken->end())
        found.taken->push_back(number);
    // A later entry for the number wins on the board; one that cannot be
    // rewritten alone is left, and the run's entry goes at the end instead.
    if (line.piece == 0 && !line.cut && !line.lone_cr)
        (*found.last_line)[number] = line.line;
    else
        found.last_line->erase(number);
    return 0;
}

}  // namespace

int find_list_entries(const char* list_path, std::map<int, int>& last_line, std::vector<int>& taken)
{
    Found found{&last_line, &taken};
    // Any other result of the read, even another failure, gives 0, and whatever was noted before
    // it stands.
    return read_message_list(list_path, false, note_entry, &found) == UPLOAD_OPEN_FAILED ? 1 : 0;
}

std::string updated_list_text(const std::string& old_text, const std::map<int, int>& last_line,
                              const std::vector<int>& numbers, const std::vector<std::string>& names,
                              std::vector<int>& written_lines)
{
    struct Line {
        std::string text;
        std::string end;  // "\n", "\r\n", or empty for a last line without one
    };
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < old_text.size()) {
        const std::size_t feed = old_text.find('\n', at);
        Line line;
        // A text without a final newline gives a last line with an empty end; an empty text gives
        // no lines.
        if (feed == std::string::npos) {
            line.text = old_text.substr(at);
            at = old_text.size();
        } else {
            // The line end taken from the text itself: "\n" or "\r\n".
            const std::size_t end_at = feed > at && old_text[feed - 1] == '\r' ? feed - 1 : feed;
            line.text = old_text.substr(at, end_at - at);
            line.end = old_text.substr(end_at, feed + 1 - end_at);
            at = feed + 1;
        }
        lines.push_back(std::move(line));
    }
    // New lines copy the end of the last line that has one, so a list ending in "\r\n" keeps that;
    // a list with no line end at all gets "\n".
    std::string new_end = "\n";
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!line->end.empty()) {
            new_end = line->end;
            break;
        }
    }
    // The final line gets that end too, so an appended entry starts on its own line.
    if (!lines.empty() && lines.back().end.empty())
        lines.back().end = new_end;
    written_lines.clear();
    // Pairs beyond the shorter of numbers and names are ignored; a number given twice rewrites its
    // line twice, and the later name stays.
    for (std::size_t i = 0; i < numbers.size() && i < names.size(); ++i) {
        const std::string entry = std::to_string(numbers[i]) + ":" + names[i];
        const auto spot = last_line.find(numbers[i]);
        if (spot != last_line.end() && spot->second >= 1 && static_cast<std::size_t>(spot->second) <= lines.size()) {
            lines[static_cast<std::size_t>(spot->second) - 1].text = entry;
            written_lines.push_back(spot->second);
        } else {
            lines.push_back({entry, new_end});
            written_lines.push_back(static_cast<int>(lines.size()));
        }
    }
    std::string text;
    text.reserve(old_text.size() + 64 * numbers.size());
    for (const Line& line : lines)
        text += line.text + line.end;
    return text;
}
