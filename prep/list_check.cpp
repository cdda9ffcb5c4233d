#include "prep/list_check.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check/message_check.h"
#include "terminal/command_line.h"
#include "terminal/complaint.h"
#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "terminal/text_columns.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"
#include "upload/upload.h"

namespace {

const char DEFAULT_LIST[] = "kiru.cfg";

// TRANSLATORS: the check's synopsis; the help, and a wrong command line, show it.
const char* const USAGE = tr_noop("usage: mensagens-prep check [--quiet] [LIST]     (LIST: kiru.cfg when not given)\n"
                                  "       mensagens-prep check [--quiet] --file FILE\n");

// A name as the table shows it: quoted when spaces at its ends or control
// characters would hide what it is.
std::string shown_name(const std::string& name, bool entry)
{
    if (name.empty())
        return entry ? "\"\"" : "";
    const std::string shown = escaped(name);
    const bool plain = shown == name && name.front() != ' ' && name.back() != ' ';
    return plain ? shown : "\"" + shown + "\"";
}

std::string verdict_text(const CheckedLine& line)
{
    const auto warnings = static_cast<unsigned long>(line.warnings.size());
    switch (line.verdict) {
    case Verdict::LOAD:
        // TRANSLATORS: a verdict in the check's table: the console loads the line.
        return warnings == 0 ? tr("load")
                             // TRANSLATORS: a verdict in the check's table: the console loads the line, with warnings.
                             : term_format(tr_plural("load, %d warning", "load, %d warnings", warnings),
                                           static_cast<int>(warnings));
    case Verdict::FAIL:
        // TRANSLATORS: a verdict in the check's table: the console's refusal code, then its own line, as it is.
        return term_format(tr("FAILS (%d): %s"), line.message.result, escaped(line.message.refusal).c_str());
    case Verdict::SKIP:
        break;
    }
    // TRANSLATORS: a verdict in the check's table: the console skips the line; %s says why.
    return warnings == 0 ? term_format(tr("skip: %s"), line.skip_reason.c_str())
                         : term_format(tr_plural("skip: %s, %d warning", "skip: %s, %d warnings", warnings),
                                       line.skip_reason.c_str(), static_cast<int>(warnings));
}

// Names longer than this are cut in the table; the notes name them whole.
constexpr std::size_t MOST_FILE_WIDTH = 32;

std::string clipped(const std::string& text)
{
    const std::vector<std::size_t> starts = character_starts(text);
    if (starts.size() <= MOST_FILE_WIDTH)
        return text;
    return text.substr(0, starts[MOST_FILE_WIDTH - 3]) + "...";
}

void add_notes(std::string& text, const CheckedLine& line)
{
    for (const CheckNote& note : line.warnings)
        // TRANSLATORS: a warning under its line in the check's table, and what to do about it.
        text += term_format(tr("        warning: %s.\n"
                               "                 fix: %s.\n"),
                            note.problem.c_str(), note.fix.c_str());
    if (line.verdict == Verdict::FAIL)
        for (const CheckNote& note : line.message.fixes)
            // TRANSLATORS: why the console refuses the line, under it in the check's table, and what to do.
            text += term_format(tr("        fails:   %s.\n"
                                   "                 fix: %s.\n"),
                                note.problem.c_str(), note.fix.c_str());
}

void add_quiet(std::string& text, const char* file, const CheckedLine& line)
{
    // "list:12:" for a line, "file:" for a single file or the whole list.
    const std::string where = line.where.empty() ? std::string(file) : std::string(file) + ":" + line.where;
    for (const CheckNote& note : line.warnings)
        // TRANSLATORS: one line: where (list:line), the warning, what to do about it.
        text += term_format(tr("%s: warning: %s. Fix: %s.\n"), where.c_str(), note.problem.c_str(),
                            note.fix.c_str());
    if (line.verdict == Verdict::FAIL) {
        // TRANSLATORS: where (list:line), the console's refusal code and its own line, as it is.
        text += term_format(tr("%s: fails (%d): %s"), where.c_str(), line.message.result,
                            escaped(line.message.refusal).c_str());
        for (const CheckNote& note : line.message.fixes)
            // TRANSLATORS: follows "LIST:LINE: fails (CODE): REFUSAL" on the same line: why, and what to do.
            text += term_format(tr(": %s. Fix: %s."), note.problem.c_str(), note.fix.c_str());
        text += '\n';
    }
}

void add_table(std::string& text, const std::vector<CheckedLine>& lines)
{
    struct Cells {
        std::string where, number, file, format, plays, bytes, on_line, verdict;
    };
    std::vector<Cells> rows;
    std::vector<const CheckedLine*> sources;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CheckedLine& line = lines[i];
        Cells cells;
        cells.where = line.where;
        // A run of lines skipped alike, comments most often, takes one row.
        auto plain_skip = [&](const CheckedLine& other) {
            return other.verdict == Verdict::SKIP && other.warnings.empty() && other.file.empty() &&
                   other.skip_reason == line.skip_reason && other.where.find('.') == std::string::npos;
        };
        std::size_t last = i;
        while (plain_skip(line) && last + 1 < lines.size() && plain_skip(lines[last + 1]))
            ++last;
        if (last > i)
            cells.where = line.where + "-" + lines[last].where;
        cells.number = line.entry ? std::to_string(line.number & 0xFF) : "";
        cells.file = clipped(shown_name(line.file, line.entry));
        cells.format = line.message.format;
        if (line.verdict == Verdict::LOAD) {
            cells.plays = format_seconds(line.message.seconds);
            cells.bytes = std::to_string(line.message.payload_bytes);
            cells.on_line = format_seconds(line.message.line_seconds);
        }
        cells.verdict = verdict_text(line);
        rows.push_back(cells);
        sources.push_back(&line);
        i = last;
    }
    // TRANSLATORS: the check's table's column headers: the line of the list, the message number, the file, its
    // format, how long it plays, its bytes, its time on the serial line, and what the console does with it.
    const Cells header{tr("LINE"),  tr("MSG"),   tr("FILE"),    tr("FORMAT"),
                       tr("PLAYS"), tr("BYTES"), tr("ON LINE"), tr("VERDICT")};
    std::vector<std::size_t> width(7);
    auto widen = [&](const Cells& cells) {
        const std::string* fields[] = {&cells.where, &cells.number, &cells.file, &cells.format,
                                       &cells.plays, &cells.bytes, &cells.on_line};
        for (std::size_t f = 0; f < width.size(); ++f)
            width[f] = std::max(width[f], text_columns(*fields[f]));
    };
    widen(header);
    for (const Cells& cells : rows)
        widen(cells);
    auto add_row = [&](const Cells& cells) {
        const std::string* fields[] = {&cells.where, &cells.number, &cells.file, &cells.format,
                                       &cells.plays, &cells.bytes, &cells.on_line};
        // Numbers to the right, names and formats to the left.
        const bool right[] = {true, true, false, false, true, true, true};
        for (std::size_t f = 0; f < width.size(); ++f)
            text += (right[f] ? right_aligned(*fields[f], width[f]) : padded(*fields[f], width[f])) + "  ";
        text += cells.verdict + "\n";
    };
    add_row(header);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        add_row(rows[r]);
        add_notes(text, *sources[r]);
    }
}

void add_summary(std::string& text, const ListTotals& totals)
{
    const std::string loads =
        term_format(tr_plural("%d message to load", "%d messages to load", static_cast<unsigned long>(totals.loads)),
                    totals.loads);
    const std::string warnings =
        term_format(tr_plural("%d warning", "%d warnings", static_cast<unsigned long>(totals.warnings)),
                    totals.warnings);
    const std::string failures =
        term_format(tr_plural("%d failure", "%d failures", static_cast<unsigned long>(totals.failures)),
                    totals.failures);
    text += '\n';
    // TRANSLATORS: the check's summary: "3 messages to load", "1 warning", "0 failures", then two lengths of time
    // ("2.30 s", "1 min 05 s"): how long the messages play, and how long they take to send.
    text += term_format(tr("%s, %s, %s. %s of audio; %s on the line.\n"), loads.c_str(), warnings.c_str(),
                        failures.c_str(), format_seconds(totals.seconds).c_str(),
                        format_seconds(totals.line_seconds).c_str());
}

}  // namespace

void print_list_judgement(std::FILE* out, const char* list_path, const ListJudgement& judgement, bool quiet)
{
    std::string text;
    if (!judgement.opened) {
        // TRANSLATORS: the list, the console's own line for it (as it is), then why it does not open.
        text = term_format(tr("%s: fails (1): %s: %s.\n"), list_path,
                           refusal_line(Refusal::CANNOT_OPEN, FileKind::WAV, list_path).c_str(),
                           open_problem(list_path).c_str());
    } else if (quiet) {
        for (const CheckedLine& line : judgement.lines)
            add_quiet(text, list_path, line);
        add_quiet(text, list_path, judgement.whole);
    } else {
        text = term_format(tr("%s, as the console loads it (file names are looked up in the current folder):\n\n"),
                           list_path);
        add_table(text, judgement.lines);
        if (!judgement.whole.warnings.empty())
            text += '\n';
        add_notes(text, judgement.whole);
        add_summary(text, judgement.totals);
    }
    write_text(out, text);
}

int check_list(const char* list_path, std::FILE* out, bool quiet)
{
    ListJudgement judgement;
    judge_list(list_path, judgement);
    print_list_judgement(out, list_path, judgement, quiet);
    return judgement.status;
}

int check_message(const char* file_name, std::FILE* out, bool quiet)
{
    CheckedLine line;
    line.file = file_name;
    check_message_file(file_name, line.message);
    line.verdict = line.message.result == UPLOAD_OK ? Verdict::LOAD : Verdict::FAIL;
    line.warnings = line.message.warnings;
    const std::vector<CheckedLine> lines{line};
    const ListTotals totals = count_lines(lines);
    std::string text;
    if (quiet) {
        add_quiet(text, file_name, line);
    } else {
        add_table(text, lines);
        add_summary(text, totals);
    }
    write_text(out, text);
    return check_status(totals);
}

namespace {

// A wrong command line: the complaint is said already; the synopsis, and where
// the help is.
int usage_error()
{
    write_text(stderr, short_usage(tr(USAGE), "mensagens-prep"));
    return CHECK_FAILS;
}

}  // namespace

int run_check_command(int argc, char** argv)
{
    set_complaint_program("mensagens-prep check");
    bool quiet = false;
    const char* file = nullptr;
    const char* list = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        bool missing = false;
        if (std::strcmp(argument, "--quiet") == 0 || std::strcmp(argument, "-q") == 0) {
            quiet = true;
        } else if (const char* named = option_value(argc, argv, i, "--file", missing)) {
            if (file != nullptr) {
                complain("%s", tr("--file is given twice"));
                return usage_error();
            }
            file = named;
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            write_text(stdout, tr(USAGE));
            return CHECK_CLEAN;
        } else if (missing) {
            // TRANSLATORS: %s is an option.
            complain(tr("%s needs a value"), argument);
            return usage_error();
        } else if (argument[0] == '-' && argument[1] != '\0') {
            complain(tr("unknown option '%s'"), argument);
            return usage_error();
        } else if (list != nullptr) {
            // TRANSLATORS: two list files given where one is taken.
            complain(tr("one list at a time: '%s' and '%s'"), list, argument);
            return usage_error();
        } else {
            list = argument;
        }
    }
    if (file != nullptr && list != nullptr) {
        complain("%s", tr("a list or --file FILE, not both"));
        return usage_error();
    }
    if (file != nullptr)
        return check_message(file, stdout, quiet);
    return check_list(list != nullptr ? list : DEFAULT_LIST, stdout, quiet);
}
