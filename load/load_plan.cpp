#include "load/load_plan.h"

#include "prep/list_check.h"
#include "upload/payload_hash.h"

namespace {

std::string sentence(const CheckNote& note)
{
    return note.problem + ". Fix: " + note.fix + ".";
}

// The console's line for a refusal, without the line break in front.
void keep_last(void* context, const char* text)
{
    auto& last = *static_cast<std::string*>(context);
    last = text[0] == '\n' ? text + 1 : text;
}

}  // namespace

int plan_load(const std::string& list_name, bool strict, const std::function<void(const std::string&)>& say,
              LoadPlan& plan)
{
    std::vector<CheckedLine> lines;
    if (check_list_lines(list_name.c_str(), lines) == UPLOAD_OPEN_FAILED) {
        say(list_name + ": refused (1): " + refusal_line(Refusal::CANNOT_OPEN, FileKind::WAV, list_name.c_str()) +
            ": " + open_problem(list_name.c_str()) + ".");
        return PLAN_REFUSED;
    }
    int refusals = 0;
    int warnings = 0;
    int loads = 0;
    for (const CheckedLine& line : lines) {
        const std::string where = list_name + ":" + line.where + ": ";
        for (const CheckNote& note : line.warnings) {
            say(where + "warning: " + sentence(note));
            ++warnings;
        }
        if (line.verdict == Verdict::FAIL) {
            std::string text = where + std::to_string(line.number) + ":" + line.file + " refused (" +
                               std::to_string(line.message.result) + "): " + line.message.refusal;
            for (const CheckNote& note : line.message.fixes)
                text += ": " + sentence(note);
            say(text);
            ++refusals;
        }
        if (line.verdict == Verdict::LOAD)
            ++loads;
    }
    if (loads == 0) {
        say(list_name + ": warning: the list loads no message. Fix: add entries such as 1:bomdia.wav.");
        ++warnings;
    }
    if (refusals > 0)
        return PLAN_REFUSED;
    if (strict && warnings > 0) {
        say(list_name + ": refused: --strict and " + std::to_string(warnings) + " warning" +
            (warnings == 1 ? "" : "s"));
        return PLAN_REFUSED;
    }

    for (const CheckedLine& line : lines) {
        if (line.verdict != Verdict::LOAD)
            continue;
        PlannedMessage message;
        message.number = line.number & 0xFF;
        message.file = line.file;
        // The check has reported this file's lines already; a file that has
        // changed since is refused with the reader's own line.
        std::string last;
        MessageReport report;
        report.write = keep_last;
        report.context = &last;
        if (read_message_file(line.file.c_str(), message.payload, report) != UPLOAD_OK) {
            std::string text = list_name + ":" + line.where + ": " + std::to_string(line.number) + ":" + line.file;
            text += " refused (" + std::to_string(message.payload.result) + "): ";
            text += last + ": it changed while it was read.";
            say(text);
            return PLAN_REFUSED;
        }
        const MessagePayload& payload = message.payload;
        message.sha256 = sha256_hex(payload.bytes.get(), static_cast<std::size_t>(payload.n));
        plan.total_bytes += std::int64_t{payload.n} + (payload.n & 1);
        plan.messages.push_back(std::move(message));
    }
    return PLAN_OK;
}
