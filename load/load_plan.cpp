#include "load/load_plan.h"

#include "prep/list_check.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"
#include "upload/payload_hash.h"

namespace {

std::string sentence(const CheckNote& note)
{
    // TRANSLATORS: a problem of a list or a file, then what to do about it.
    return term_format(tr("%s. Fix: %s."), note.problem.c_str(), note.fix.c_str());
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
        // TRANSLATORS: the list, the console's own refusal, then why the
        // list did not open.
        say(term_format(tr("%s: refused (1): %s: %s."), list_name.c_str(),
                        refusal_line(Refusal::CANNOT_OPEN, FileKind::WAV, list_name.c_str()).c_str(),
                        open_problem(list_name.c_str()).c_str()));
        return PLAN_REFUSED;
    }
    int refusals = 0;
    int warnings = 0;
    int loads = 0;
    for (const CheckedLine& line : lines) {
        const std::string where = list_name + ":" + line.where;
        for (const CheckNote& note : line.warnings) {
            // TRANSLATORS: the list and its line, then a sentence.
            say(term_format(tr("%s: warning: %s"), where.c_str(), sentence(note).c_str()));
            ++warnings;
        }
        if (line.verdict == Verdict::FAIL) {
            // TRANSLATORS: the list and its line, the entry (message number
            // and file), the reader's result and the console's own refusal.
            std::string text = term_format(tr("%s: %d:%s refused (%d): %s"), where.c_str(), line.number,
                                           line.file.c_str(), line.message.result, line.message.refusal.c_str());
            for (const CheckNote& note : line.message.fixes)
                text += ": " + sentence(note);
            say(text);
            ++refusals;
        }
        if (line.verdict == Verdict::LOAD)
            ++loads;
    }
    if (loads == 0) {
        say(term_format(tr("%s: warning: the list loads no message. Fix: add entries such as 1:bomdia.wav."),
                        list_name.c_str()));
        ++warnings;
    }
    if (refusals > 0)
        return PLAN_REFUSED;
    if (strict && warnings > 0) {
        say(term_format(tr_plural("%s: refused: --strict and %d warning", "%s: refused: --strict and %d warnings",
                                  static_cast<unsigned long>(warnings)),
                        list_name.c_str(), warnings));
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
            // TRANSLATORS: as "%s: %d:%s refused (%d): %s", then the file
            // changed since it was checked.
            say(term_format(tr("%s:%s: %d:%s refused (%d): %s: it changed while it was read."), list_name.c_str(),
                            line.where.c_str(), line.number, line.file.c_str(), message.payload.result, last.c_str()));
            return PLAN_REFUSED;
        }
        const MessagePayload& payload = message.payload;
        message.sha256 = sha256_hex(payload.bytes.get(), static_cast<std::size_t>(payload.n));
        plan.total_bytes += std::int64_t{payload.n} + (payload.n & 1);
        plan.messages.push_back(std::move(message));
    }
    return PLAN_OK;
}
