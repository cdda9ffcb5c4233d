#include "check/list_judge.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "check/message_check.h"
#include "list/message_list.h"
#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"
#include "upload/upload.h"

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

namespace {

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
    // Where the console will run and look names up; empty: the current folder.
    std::string lookup;
    // The list's own folder when it is not that one, and its name there.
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
    // TRANSLATORS: why the check's table skips a line.
    report.skip_reason = tr("past line 60");
    if (run.past_entries > 0)
        report.warnings.push_back(
            // TRANSLATORS: %s is the first of them, as in "line 61, message 5:fim.wav".
            {term_format(tr_plural("%lld entry past the console's 60th line never loads (the first: %s): the "
                                   "console reads 60 lines only",
                                   "%lld entries past the console's 60th line never load (the first: %s): the "
                                   "console reads 60 lines only",
                                   static_cast<unsigned long>(run.past_entries)),
                         run.past_entries, run.past_first_entry.c_str()),
             tr("the 60 include comments, blank lines and pieces of long lines: remove some, or make two lists")});
    run.lines.push_back(report);
}

// The list's folder when it is not lookup (the current one when empty), and
// the list's name in it.
void find_list_folder(const char* list_path, const std::string& lookup, std::filesystem::path& folder,
                      std::string& list_name)
{
    const std::filesystem::path path(list_path);
    std::error_code error;
    const std::filesystem::path here = lookup.empty() ? std::filesystem::current_path(error) : std::filesystem::path(lookup);
    if (path.has_parent_path() && !std::filesystem::equivalent(path.parent_path(), here, error)) {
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
        std::filesystem::exists(looked_up(run.lookup, file_name), error) || !std::filesystem::is_regular_file(run.folder / name, error))
        return;
    const std::string folder = run.folder.string();
    message.fixes.clear();
    message.fixes.push_back(
        {term_format(tr("not in the current folder, but in the list's folder %s: the console looks names up in the "
                        "folder it runs in"),
                     printable(folder).c_str()),
         // TRANSLATORS: %s is a command.
         term_format(tr("run the console, and this check, in that folder: %s"),
                     check_in_folder(folder, run.list_name).c_str())});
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
            // TRANSLATORS: a line of the list, as in "line 61, message 5:fim.wav".
            run.past_first_entry = term_format(tr("line %s, message %d:%s"), line_where(line.line, line.piece).c_str(),
                                               line.number, escaped(line.file_name).c_str());
        return 0;
    }
    CheckedLine report;
    report.where = line_where(line.line, line.piece);
    if (line.piece == 0)
        run.cut_from = report.where;

    if (line.piece > 0 && line.kind != ListLineKind::ENTRY)
        // TRANSLATORS: why the check's table skips a line: it is the rest of a line cut at 99 characters.
        report.skip_reason = term_format(tr("rest of line %s"), run.cut_from.c_str());
    else if (line.kind == ListLineKind::COMMENT)
        // TRANSLATORS: why the check's table skips a line: it is a comment.
        report.skip_reason = tr("comment");
    else if (line.kind == ListLineKind::IGNORED) {
        // TRANSLATORS: why the check's table skips a line: it is blank, or has no colon near its start.
        report.skip_reason = line.length == 0 ? tr("blank") : tr("no colon in columns 1-5");
        if (line.length > 0)
            report.file = line.text;
        if (line.length > 0 && !line.lone_cr && looks_like_entry(line.text))
            report.warnings.push_back({tr("it looks like an entry, but the console skips it: no colon among its "
                                          "first five characters"),
                                       // TRANSLATORS: N:file is how an entry is written; N stands for its number.
                                       tr("write it as N:file, the number first (at most four characters)")});
    }

    if (line.cut)
        report.warnings.push_back({tr("the line is longer than 98 characters: the console reads at most 99 at a "
                                      "time, its line feed included, and reads the rest as a line of its own, one of "
                                      "the 60 (at 99 characters only the line feed is left: a blank line; from 100 "
                                      "on, the characters past the 99th, which may load a message)"),
                                   tr("shorten it (a name, or a comment), so that it fits in 98 characters")});
    if (line.lone_cr)
        report.warnings.push_back({tr("carriage returns end no line here (old Mac line ends): the console reads "
                                      "what follows as the same line, so nothing on it loads"),
                                   tr("save the list with LF or CR LF line ends")});

    if (line.kind == ListLineKind::ENTRY) {
        report.entry = true;
        report.number = line.number;
        report.file = line.file_name;
        if (line.piece > 0)
            report.warnings.push_back(
                {term_format(tr("this is the rest of line %s, cut at 99 characters, and the console loads it as an "
                                "entry"),
                             run.cut_from.c_str()),
                 term_format(tr("shorten line %s"), run.cut_from.c_str())});
        if (!line.has_number) {
            if (run.number_from.empty())
                report.warnings.push_back({tr("no message number, and no line before sets one: it goes to message 0"),
                                           tr("write the message number before the colon")});
            else
                report.warnings.push_back({term_format(tr("no message number: it goes to message %d again, the "
                                                          "number of line %s"),
                                                       line.number, run.number_from.c_str()),
                                           tr("write the message number before the colon")});
        } else {
            run.number_from = report.where;
        }
        const int board_number = line.number & 0xFF;
        if (line.number < 0 || line.number > 255)
            report.warnings.push_back({term_format(tr("message number %d is outside 0 to 255: only its low 8 bits "
                                                      "reach the board, so it is stored as message %d"),
                                                   line.number, board_number),
                                       term_format(tr("write %d, or a number from 0 to 255 that you mean"),
                                                   board_number)});
        check_message_file(line.file_name, report.message, line.number & 0xFF, run.lookup);
        note_list_folder(run, line.file_name, report.message);
        report.verdict = report.message.result == UPLOAD_OK ? Verdict::LOAD : Verdict::FAIL;
        for (const CheckNote& note : report.message.warnings)
            report.warnings.push_back(note);
        if (report.verdict == Verdict::LOAD) {
            const auto earlier = run.loaded_by.find(board_number);
            if (earlier != run.loaded_by.end())
                report.warnings.push_back(
                    {term_format(tr("line %s already loads message %d: this line replaces it"),
                                 earlier->second.c_str(), board_number),
                     tr("give one of them another number, or put '*' in front of the one not wanted")});
            run.loaded_by[board_number] = report.where;
        }
    }
    run.lines.push_back(report);
    return 0;
}

// Why a list loads no message, and what leads somewhere from there.
CheckNote nothing_loads(const char* list_path, const std::string& lookup, const std::vector<CheckedLine>& lines)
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
    // TRANSLATORS: "Mensagens enviadas." is what the console prints, as it is.
    const std::string problem = tr("the list loads no message; the console still ends with \"Mensagens enviadas.\"");
    if (entries == 0)
        // TRANSLATORS: 1:bomdia.wav is an entry as written in a list: keep it.
        return {problem, tr("add entries such as 1:bomdia.wav")};
    if (missing < entries)
        return {problem, tr("mend the entries that fail, above")};
    std::error_code error;
    const std::string here = lookup.empty() ? std::filesystem::current_path(error).string() : lookup;
    std::filesystem::path folder;
    std::string list_name;
    find_list_folder(list_path, lookup, folder, list_name);
    // TRANSLATORS: %s is a folder.
    const std::string none = term_format(tr_plural("the list loads no message: none of its %d entry names a file in "
                                                   "the current folder, %s, where the console looks names up",
                                                   "the list loads no message: none of its %d entries names a file "
                                                   "in the current folder, %s, where the console looks names up",
                                                   static_cast<unsigned long>(entries)),
                                         entries, here.c_str());
    if (!folder.empty())
        // TRANSLATORS: %s is a command.
        return {none, term_format(tr("key 1 runs the console in the list's own folder: run the check there too: %s"),
                                  check_in_folder(folder.string(), list_name).c_str())};
    return {none, tr("run the check in the folder the console will run in, naming the list from there; or copy the "
                     "files here")};
}

}  // namespace

ListTotals count_lines(const std::vector<CheckedLine>& lines)
{
    ListTotals totals;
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

int check_status(const ListTotals& totals)
{
    if (totals.failures > 0)
        return CHECK_FAILS;
    return totals.warnings > 0 ? CHECK_WARNINGS : CHECK_CLEAN;
}

int check_list_lines(const char* list_path, std::vector<CheckedLine>& lines, const std::string& folder)
{
    ListRun run;
    run.lookup = folder;
    find_list_folder(list_path, folder, run.folder, run.list_name);
    const int result = read_message_list(list_path, true, visit_line, &run);
    add_past_limit_row(run);
    lines = std::move(run.lines);
    return result == UPLOAD_OPEN_FAILED ? UPLOAD_OPEN_FAILED : UPLOAD_OK;
}

void judge_list(const char* list_path, ListJudgement& judgement, const std::string& folder)
{
    judgement = ListJudgement{};
    judgement.opened = check_list_lines(list_path, judgement.lines, folder) != UPLOAD_OPEN_FAILED;
    if (!judgement.opened)
        return;
    judgement.totals = count_lines(judgement.lines);
    if (judgement.totals.loads == 0) {
        judgement.whole.warnings.push_back(nothing_loads(list_path, folder, judgement.lines));
        ++judgement.totals.warnings;
    }
    judgement.status = check_status(judgement.totals);
}
