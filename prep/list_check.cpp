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
#include "upload/upload.h"

namespace {

const char DEFAULT_LIST[] = "kiru.cfg";

const char USAGE[] =
    "usage: mensagens-prep check [--quiet] [LIST]     (LIST: kiru.cfg when not given)\n"
    "       mensagens-prep check [--quiet] --file FILE\n";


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
    switch (line.verdict) {
    case Verdict::LOAD:
        return line.warnings.empty() ? "load"
                                     : term_format("load, %d warning%s", static_cast<int>(line.warnings.size()),
                                                     line.warnings.size() == 1 ? "" : "s");
    case Verdict::FAIL:
        return term_format("FAILS (%d): %s", line.message.result, escaped(line.message.refusal).c_str());
    case Verdict::SKIP:
        break;
    }
    return "skip: " + line.skip_reason +
           (line.warnings.empty() ? std::string()
                                  : term_format(", %d warning%s", static_cast<int>(line.warnings.size()),
                                                  line.warnings.size() == 1 ? "" : "s"));
}

// Names longer than this are cut in the table; the notes name them whole.
constexpr std::size_t MOST_FILE_WIDTH = 32;

std::string clipped(const std::string& text)
{
    if (text.size() <= MOST_FILE_WIDTH)
        return text;
    return text.substr(0, MOST_FILE_WIDTH - 3) + "...";
}

void print_notes(std::FILE* out, const CheckedLine& line)
{
    for (const CheckNote& note : line.warnings)
        (void)std::fprintf(out, "        warning: %s.\n                 fix: %s.\n", note.problem.c_str(), note.fix.c_str());
    if (line.verdict == Verdict::FAIL)
        for (const CheckNote& note : line.message.fixes)
            (void)std::fprintf(out, "        fails:   %s.\n                 fix: %s.\n", note.problem.c_str(), note.fix.c_str());
}

void print_quiet(std::FILE* out, const char* file, const CheckedLine& line)
{
    // "list:12:" for a line, "file:" for a single file or the whole list.
    const std::string where = line.where.empty() ? std::string(file) : std::string(file) + ":" + line.where;
    for (const CheckNote& note : line.warnings)
        (void)std::fprintf(out, "%s: warning: %s. Fix: %s.\n", where.c_str(), note.problem.c_str(),
                           note.fix.c_str());
    if (line.verdict == Verdict::FAIL) {
        (void)std::fprintf(out, "%s: fails (%d): %s", where.c_str(), line.message.result,
                           escaped(line.message.refusal).c_str());
        for (const CheckNote& note : line.message.fixes)
            (void)std::fprintf(out, ": %s. Fix: %s.", note.problem.c_str(), note.fix.c_str());
        (void)std::fputc('\n', out);
    }
}

void print_table(std::FILE* out, const std::vector<CheckedLine>& lines)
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
    Cells widths{"LINE", "MSG", "FILE", "FORMAT", "PLAYS", "BYTES", "ON LINE", "VERDICT"};
    std::vector<std::size_t> width(7);
    auto widen = [&](const Cells& cells) {
        const std::string* fields[] = {&cells.where, &cells.number, &cells.file, &cells.format,
                                       &cells.plays, &cells.bytes, &cells.on_line};
        for (std::size_t f = 0; f < width.size(); ++f)
            width[f] = std::max(width[f], fields[f]->size());
    };
    widen(widths);
    for (const Cells& cells : rows)
        widen(cells);
    auto print_row = [&](const Cells& cells) {
        (void)std::fprintf(out, "%*s  %*s  %-*s  %-*s  %*s  %*s  %*s  %s\n", int(width[0]), cells.where.c_str(),
                           int(width[1]), cells.number.c_str(), int(width[2]), cells.file.c_str(), int(width[3]),
                           cells.format.c_str(), int(width[4]), cells.plays.c_str(), int(width[5]),
                           cells.bytes.c_str(), int(width[6]), cells.on_line.c_str(), cells.verdict.c_str());
    };
    print_row(widths);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        print_row(rows[r]);
        print_notes(out, *sources[r]);
    }
}

void print_summary(std::FILE* out, const ListTotals& totals)
{
    (void)std::fprintf(out, "\n%d message%s to load, %d warning%s, %d failure%s. %s of audio; %s on the line.\n",
                       totals.loads, totals.loads == 1 ? "" : "s", totals.warnings, totals.warnings == 1 ? "" : "s",
                       totals.failures, totals.failures == 1 ? "" : "s", format_seconds(totals.seconds).c_str(),
                       format_seconds(totals.line_seconds).c_str());
}

}  // namespace

void print_list_judgement(std::FILE* out, const char* list_path, const ListJudgement& judgement, bool quiet)
{
    if (!judgement.opened) {
        (void)std::fprintf(out, "%s: fails (1): %s: %s.\n", list_path,
                           refusal_line(Refusal::CANNOT_OPEN, FileKind::WAV, list_path).c_str(),
                           open_problem(list_path).c_str());
        return;
    }
    if (quiet) {
        for (const CheckedLine& line : judgement.lines)
            print_quiet(out, list_path, line);
        print_quiet(out, list_path, judgement.whole);
        return;
    }
    (void)std::fprintf(out, "%s, as the console loads it (file names are looked up in the current folder):\n\n",
                       list_path);
    print_table(out, judgement.lines);
    if (!judgement.whole.warnings.empty())
        (void)std::fputc('\n', out);
    print_notes(out, judgement.whole);
    print_summary(out, judgement.totals);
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
    if (quiet) {
        print_quiet(out, file_name, line);
        return check_status(totals);
    }
    print_table(out, lines);
    print_summary(out, totals);
    return check_status(totals);
}

namespace {

int usage_error(const std::string& reason)
{
    complain_text(reason);
    (void)std::fputs(USAGE, stderr);
    (void)std::fputs("Try 'mensagens-prep --help' for more.\n", stderr);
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
            if (file != nullptr)
                return usage_error("--file is given twice");
            file = named;
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            (void)std::fputs(USAGE, stdout);
            return CHECK_CLEAN;
        } else if (missing) {
            return usage_error(std::string(argument) + " needs a value");
        } else if (argument[0] == '-' && argument[1] != '\0') {
            return usage_error(std::string("unknown option '") + argument + "'");
        } else if (list != nullptr) {
            return usage_error(std::string("one list at a time: '") + list + "' and '" + argument + "'");
        } else {
            list = argument;
        }
    }
    if (file != nullptr && list != nullptr)
        return usage_error("a list or --file FILE, not both");
    if (file != nullptr)
        return check_message(file, stdout, quiet);
    return check_list(list != nullptr ? list : DEFAULT_LIST, stdout, quiet);
}
