#include "prep/list_check.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "list/message_list.h"
#include "prep/message_check.h"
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


// Control characters written out, so that a carriage return cannot hide
// what stands before it.
std::string escaped(const std::string& text)
{
    std::string shown;
    for (char c : text) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20)
            shown += term_format("\\x%02x", unsigned(static_cast<unsigned char>(c)));
        else
            shown += c;
    }
    return shown;
}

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

bool looks_like_entry(const char* text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower.find(".wav") != std::string::npos || lower.find(".gsm") != std::string::npos;
}

struct ListRun {
    std::vector<CheckedLine> lines;
    // Board message -> the line that loaded it last.
    std::map<int, std::string> loaded_by;
    // The line that last set the message number.
    std::string number_from;
    std::string cut_from;  // the first piece of the line being read in pieces
    // The list's own folder when it is not the current one, and its name there.
    std::filesystem::path folder;
    std::string list_name;
    // The lines past the console's 60th, counted only, so that memory stays
    // the same whatever the file's size.
    std::string past_first;  // where the first of them stands
    int past_last_line = 0;
    int past_last_piece = 0;
    long long past_lines = 0;
    long long past_entries = 0;
    std::string past_first_entry;  // "line 61, message 5:fim.wav"
};

// Where a line stands: "12", or "12.2" for the second piece of a cut line.
std::string line_where(int line, int piece)
{
    return piece == 0 ? std::to_string(line) : term_format("%d.%d", line, piece + 1);
}

// The run's lines past the 60th as one row.
void add_past_limit_row(ListRun& run)
{
    if (run.past_lines == 0)
        return;
    CheckedLine report;
    const std::string last = line_where(run.past_last_line, run.past_last_piece);
    report.where = last == run.past_first ? last : run.past_first + "-" + last;
    report.skip_reason = "past line 60";
    if (run.past_entries > 0)
        report.warnings.push_back(
            {term_format("%lld entr%s past the console's 60th line never load%s (the first: %s): the console reads "
                         "60 lines only",
                         run.past_entries, run.past_entries == 1 ? "y" : "ies", run.past_entries == 1 ? "s" : "",
                         run.past_first_entry.c_str()),
             "the 60 include comments, blank lines and pieces of long lines: remove some, or make two lists"});
    run.lines.push_back(report);
}

// The list's folder when it is not the current one, and the list's name in it.
void find_list_folder(const char* list_path, std::filesystem::path& folder, std::string& list_name)
{
    const std::filesystem::path path(list_path);
    std::error_code error;
    if (path.has_parent_path() &&
        !std::filesystem::equivalent(path.parent_path(), std::filesystem::current_path(error), error)) {
        folder = path.parent_path();
        list_name = path.filename().string();
    }
}

// The command that checks the list list_name in its folder, both names quoted.
std::string check_in_folder(const std::string& folder, const std::string& list_name)
{
    const std::optional<std::string> list_word = shell_word(list_name, command_shell());
    if (!list_word)
        return suggested_command("mensagens-prep check ", list_name, "");
    return suggested_command("cd ", folder, " && mensagens-prep check " + *list_word);
}

// A name that does not open here but names a file in the list's own folder:
// the list was written for a console that runs there.
void note_list_folder(const ListRun& run, const char* file_name, MessageCheck& message)
{
    std::error_code error;
    const std::filesystem::path name(file_name);
    if (message.result != UPLOAD_OPEN_FAILED || run.folder.empty() || name.empty() || name.is_absolute() ||
        std::filesystem::exists(name, error) || !std::filesystem::is_regular_file(run.folder / name, error))
        return;
    const std::string folder = run.folder.string();
    message.fixes.clear();
    message.fixes.push_back({"not in the current folder, but in the list's folder " + printable(folder) +
                                 ": the console looks names up in the folder it runs in",
                             "run the console, and this check, in that folder: " +
                                 check_in_folder(folder, run.list_name)});
}

int visit_line(const ListLine& line, void* context)
{
    auto& run = *static_cast<ListRun*>(context);
    if (line.past_limit) {
        if (run.past_lines++ == 0)
            run.past_first = line_where(line.line, line.piece);
        run.past_last_line = line.line;
        run.past_last_piece = line.piece;
        if (line.kind == ListLineKind::ENTRY && run.past_entries++ == 0)
            run.past_first_entry = term_format("line %s, message %d:%s", line_where(line.line, line.piece).c_str(),
                                               line.number, escaped(line.file_name).c_str());
        return 0;
    }
    CheckedLine report;
    report.where = line_where(line.line, line.piece);
    if (line.piece == 0)
        run.cut_from = report.where;

    if (line.piece > 0 && line.kind != ListLineKind::ENTRY)
        report.skip_reason = "rest of line " + run.cut_from;
    else if (line.kind == ListLineKind::COMMENT)
        report.skip_reason = "comment";
    else if (line.kind == ListLineKind::IGNORED) {
        report.skip_reason = line.length == 0 ? "blank" : "no colon in columns 1-5";
        if (line.length > 0)
            report.file = line.text;
        if (line.length > 0 && !line.lone_cr && looks_like_entry(line.text))
            report.warnings.push_back({"it looks like an entry, but the console skips it: no colon among its "
                                       "first five characters",
                                       "write it as N:file, the number first (at most four characters)"});
    }

    if (line.cut)
        report.warnings.push_back({"the line is longer than 98 characters: the console reads at most 99 at a time, "
                                   "its line feed included, and reads the rest as a line of its own, one of the 60 "
                                   "(at 99 characters only the line feed is left: a blank line; from 100 on, the "
                                   "characters past the 99th, which may load a message)",
                                   "shorten it (a name, or a comment), so that it fits in 98 characters"});
    if (line.lone_cr)
        report.warnings.push_back({"carriage returns end no line here (old Mac line ends): the console reads "
                                   "what follows as the same line, so nothing on it loads",
                                   "save the list with LF or CR LF line ends"});

    if (line.kind == ListLineKind::ENTRY) {
        report.entry = true;
        report.number = line.number;
        report.file = line.file_name;
        if (line.piece > 0)
            report.warnings.push_back({"this is the rest of line " + run.cut_from +
                                           ", cut at 99 characters, and the console loads it as an entry",
                                       "shorten line " + run.cut_from});
        if (!line.has_number) {
            if (run.number_from.empty())
                report.warnings.push_back({"no message number, and no line before sets one: it goes to message 0",
                                           "write the message number before the colon"});
            else
                report.warnings.push_back({term_format("no message number: it goes to message %d again, the "
                                                         "number of line %s",
                                                         line.number, run.number_from.c_str()),
                                           "write the message number before the colon"});
        } else {
            run.number_from = report.where;
        }
        const int board_number = line.number & 0xFF;
        if (line.number < 0 || line.number > 255)
            report.warnings.push_back({term_format("message number %d is outside 0 to 255: only its low 8 bits "
                                                     "reach the board, so it is stored as message %d",
                                                     line.number, board_number),
                                       term_format("write %d, or a number from 0 to 255 that you mean", board_number)});
        check_message_file(line.file_name, report.message, line.number & 0xFF);
        note_list_folder(run, line.file_name, report.message);
        report.verdict = report.message.result == UPLOAD_OK ? Verdict::LOAD : Verdict::FAIL;
        for (const CheckNote& note : report.message.warnings)
            report.warnings.push_back(note);
        if (report.verdict == Verdict::LOAD) {
            const auto earlier = run.loaded_by.find(board_number);
            if (earlier != run.loaded_by.end())
                report.warnings.push_back(
                    {term_format("line %s already loads message %d: this line replaces it", earlier->second.c_str(),
                                   board_number),
                     "give one of them another number, or put '*' in front of the one not wanted"});
            run.loaded_by[board_number] = report.where;
        }
    }
    run.lines.push_back(report);
    return 0;
}

struct Totals {
    int loads = 0;
    int warnings = 0;
    int failures = 0;
    double seconds = 0;
    double line_seconds = 0;
};

std::string verdict_text(const CheckedLine& line)
{
    switch (line.verdict) {
    case Verdict::LOAD:
        return line.warnings.empty() ? "load"
                                     : term_format("load, %zu warning%s", line.warnings.size(),
                                                     line.warnings.size() == 1 ? "" : "s");
    case Verdict::FAIL:
        return term_format("FAILS (%d): %s", line.message.result, escaped(line.message.refusal).c_str());
    case Verdict::SKIP:
        break;
    }
    return "skip: " + line.skip_reason +
           (line.warnings.empty() ? std::string()
                                  : term_format(", %zu warning%s", line.warnings.size(),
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

Totals count(const std::vector<CheckedLine>& lines)
{
    Totals totals;
    for (const CheckedLine& line : lines) {
        totals.warnings += static_cast<int>(line.warnings.size());
        if (line.verdict == Verdict::FAIL)
            ++totals.failures;
        if (line.verdict == Verdict::LOAD) {
            ++totals.loads;
            totals.seconds += line.message.seconds;
            totals.line_seconds += line.message.line_seconds;
        }
    }
    return totals;
}

void print_summary(std::FILE* out, const Totals& totals)
{
    (void)std::fprintf(out, "\n%d message%s to load, %d warning%s, %d failure%s. %s of audio; %s on the line.\n",
                       totals.loads, totals.loads == 1 ? "" : "s", totals.warnings, totals.warnings == 1 ? "" : "s",
                       totals.failures, totals.failures == 1 ? "" : "s", format_seconds(totals.seconds).c_str(),
                       format_seconds(totals.line_seconds).c_str());
}

// Why a list loads no message, and what leads somewhere from there.
CheckNote nothing_loads(const char* list_path, const std::vector<CheckedLine>& lines)
{
    int entries = 0;
    int missing = 0;
    for (const CheckedLine& line : lines) {
        if (!line.entry)
            continue;
        ++entries;
        if (line.message.missing)
            ++missing;
    }
    const std::string problem = "the list loads no message; the console still ends with \"Mensagens enviadas.\"";
    if (entries == 0)
        return {problem, "add entries such as 1:bomdia.wav"};
    if (missing < entries)
        return {problem, "mend the entries that fail, above"};
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    std::filesystem::path folder;
    std::string list_name;
    find_list_folder(list_path, folder, list_name);
    const std::string none = term_format("the list loads no message: none of its %d entr%s names a file in the "
                                         "current folder, %s, where the console looks names up",
                                         entries, entries == 1 ? "y" : "ies", here.c_str());
    if (!folder.empty())
        return {none, "key 1 runs the console in the list's own folder: run the check there too: " +
                          check_in_folder(folder.string(), list_name)};
    return {none, "run the check in the folder the console will run in, naming the list from there; or copy the "
                  "files here"};
}

int status_of(const Totals& totals)
{
    if (totals.failures > 0)
        return CHECK_FAILS;
    return totals.warnings > 0 ? CHECK_WARNINGS : CHECK_CLEAN;
}

}  // namespace

int check_list_lines(const char* list_path, std::vector<CheckedLine>& lines)
{
    ListRun run;
    find_list_folder(list_path, run.folder, run.list_name);
    const int result = read_message_list(list_path, true, visit_line, &run);
    add_past_limit_row(run);
    lines = std::move(run.lines);
    return result == UPLOAD_OPEN_FAILED ? UPLOAD_OPEN_FAILED : UPLOAD_OK;
}

int check_list(const char* list_path, std::FILE* out, bool quiet)
{
    std::vector<CheckedLine> lines;
    if (check_list_lines(list_path, lines) == UPLOAD_OPEN_FAILED) {
        (void)std::fprintf(out, "%s: fails (1): %s: %s.\n", list_path,
                           refusal_line(Refusal::CANNOT_OPEN, FileKind::WAV, list_path).c_str(),
                           open_problem(list_path).c_str());
        return CHECK_FAILS;
    }
    Totals totals = count(lines);
    // The whole list's own trap, beside the lines'.
    CheckedLine whole;
    if (totals.loads == 0) {
        whole.warnings.push_back(nothing_loads(list_path, lines));
        ++totals.warnings;
    }

    if (quiet) {
        for (const CheckedLine& line : lines)
            print_quiet(out, list_path, line);
        print_quiet(out, list_path, whole);
        return status_of(totals);
    }
    (void)std::fprintf(out, "%s, as the console loads it (file names are looked up in the current folder):\n\n",
                       list_path);
    print_table(out, lines);
    if (!whole.warnings.empty())
        (void)std::fputc('\n', out);
    print_notes(out, whole);
    print_summary(out, totals);
    return status_of(totals);
}

int check_message(const char* file_name, std::FILE* out, bool quiet)
{
    CheckedLine line;
    line.file = file_name;
    check_message_file(file_name, line.message);
    line.verdict = line.message.result == UPLOAD_OK ? Verdict::LOAD : Verdict::FAIL;
    line.warnings = line.message.warnings;
    const std::vector<CheckedLine> lines{line};
    const Totals totals = count(lines);
    if (quiet) {
        print_quiet(out, file_name, line);
        return status_of(totals);
    }
    print_table(out, lines);
    print_summary(out, totals);
    return status_of(totals);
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
