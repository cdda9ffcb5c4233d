/*
 * Runs `mensagens-prep convert`: parses the options, plans the whole batch, converts each
 * recording in input order and only then writes the list. plan_batch fills the jobs, their message
 * numbers and a ListPlan, and refuses the batch before any file or folder is made when an input,
 * an output or the list would be wrong. convert_one writes each message file and shares a Progress
 * with draw_bar and clear_bar for the terminal bar. write_list builds the list in a hidden
 * temporary file, checks it where the console runs and uses the stat taken at planning to refuse a
 * list that changed in the meantime. Folders made by the run are removed again on failure when
 * they stayed empty.
 */
#include "prep/convert_command.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "check/message_names.h"
#include "prep/list_check.h"
#include "prep/list_update.h"
#include "prep/message_audio.h"
#include "prep/message_pipeline.h"
#include "prep/output_plan.h"
#include "terminal/command_line.h"
#include "terminal/complaint.h"
#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"
#include "upload/regular_file.h"

// Marked with tr_noop so the text can be extracted; run_convert_command passes it through tr each
// time it prints it.
const char* const CONVERT_USAGE =
    // TRANSLATORS: the continuation lines stand under the first option.
    tr_noop("usage: mensagens-prep convert IN... [-o DIR] [--format alaw|ulaw|pcm|gsm] [--list FILE]\n"
            "                              [--update-list] [--loudness LUFS] [--no-normalise] [--no-trim]\n"
            "                              [--force] [--max-minutes N]\n");

// Printed after the usage for --help; the exit statuses it names are the 0 and 2 returned by
// run_convert_command.
const char* const CONVERT_HELP =
    // TRANSLATORS: option names stay as they are; descriptions start in one
    // column, lines under 80 characters.
    tr_noop("\n"
            "convert: turns recordings (WAV of any kind, AIFF, FLAC, Ogg Vorbis, Opus, MP3: whatever\n"
            "libsndfile reads) into message files the console loads and the board plays at the right\n"
            "speed: 8000 Hz mono, trimmed of leading and trailing silence, all at one loudness. Each\n"
            "file is named after its input less a leading message number (01-bomdia.mp3: bomdia.wav).\n"
            "For M4A/AAC or AMR it prints the ffmpeg command that makes a file it reads.\n"
            "  -o DIR           where the message files go (default: the list's folder with --list,\n"
            "                   else the current folder)\n"
            "  --format F       alaw (default): A-law WAV; ulaw: mu-law WAV; pcm: 16-bit WAV, which the\n"
            "                   console sends as A-law; gsm: raw GSM 06.10 frames (.gsm), a fifth of\n"
            "                   the A-law bytes and of the time on the line\n"
            "  --list FILE      writes the list too: an input's leading number is its message number,\n"
            "                   the others take free numbers from 1 in input order; a list that the\n"
            "                   check would warn about is not written\n"
            "  --update-list    puts this run's messages in an existing list: the last entry of each\n"
            "                   number is replaced in place, new numbers are added at its end, and\n"
            "                   every other line is kept; inputs without a number take numbers the\n"
            "                   list does not load\n"
            "  --loudness LUFS  the loudness of every message (default -18, EBU R128 integrated),\n"
            "                   peaks held at -1 dBFS\n"
            "  --no-normalise   keeps each recording's level\n"
            "  --no-trim        keeps leading and trailing silence\n"
            "  --force          replaces message files, and a list whole, that exist (an input never)\n"
            "  --max-minutes N  the longest message made (default 60): a longer recording is refused\n"
            "  exit status      0 every input converted (and the list written), 2 otherwise\n");

namespace {

namespace fs = std::filesystem;

// The progress bar is for batches long enough to wait on.
constexpr double BAR_SECONDS = 30.0;
// The bar shows when the batch lasts longer than BAR_SECONDS of audio or has more than BAR_FILES
// recordings, and only on a terminal.
constexpr std::size_t BAR_FILES = 3;
// The bar's width in characters, each standing for a thirtieth of the batch.
constexpr int BAR_WIDTH = 30;

// Only GSM gets its own extension; A-law, mu-law and 16-bit PCM are all WAV.
const char* extension(MessageFormat format)
{
    return format == MessageFormat::GSM ? ".gsm" : ".wav";
}

const char* format_name(MessageFormat format)
{
    // The GSM name is a standard's name and stays untranslated; an unlisted value gives an empty
    // name.
    switch (format) {
    case MessageFormat::ALAW:
        return tr("A-law WAV");
    case MessageFormat::ULAW:
        return tr("mu-law WAV");
    case MessageFormat::PCM:
        return tr("16-bit PCM WAV");
    case MessageFormat::GSM:
        return "GSM 06.10";
    }
    return "";
}

// The same in every locale: std::from_chars knows no decimal comma and no
// locale's spaces. Leading blanks and a plus sign are taken, as strtod took
// them.
bool parse_number(const char* text, double& value)
{
    // The same blanks isspace takes in the C locale are skipped.
    const char* first = text;
    while (*first != '\0' && std::strchr(" \t\n\v\f\r", *first) != nullptr)
        ++first;
    // One plus sign is dropped, but not before a minus: "+-5" keeps its plus, which from_chars
    // refuses, so the pair is not read as -5.
    if (*first == '+' && first[1] != '-')
        ++first;
    const char* last = first + std::strlen(first);
    const std::from_chars_result read = std::from_chars(first, last, value);
    // The whole rest must be the number, so "-18x" and trailing blanks are refused; from_chars
    // reads "inf" and "nan", which isfinite turns away.
    return read.ec == std::errc() && read.ptr == last && std::isfinite(value);
}

// One recording of the batch and what became of it.
struct Job {
    // The path as given on the command line; plan_batch fills each job, convert_one writes its
    // output.
    std::string input;
    SourceInfo source;
    // Starts at -1; plan_batch passes it to assign_message_numbers as the input's own number, as
    // split_recording_name left it.
    int own_number = -1;
    // Includes the extension of the chosen format once plan_batch has added it.
    std::string name;        // the message file's name
    // The bare name when the output folder is ".", otherwise that folder joined with the name.
    std::string output;      // its path
    // The output named relative to the list's real folder, so the console finds it from there.
    std::string list_name;   // as the list names it
};

// The bar's state, carried across the whole batch: set up in run_convert_command, advanced by the
// read callback in convert_one.
struct Progress {
    // Decided once for the batch; with false the read callback is never set and nothing is drawn.
    bool shown = false;
    double total_seconds = 0;
    double done_seconds = 0;  // of the recordings before the current one
    // The current recording's sample rate, 1 when unknown so that frames divided by it stay
    // finite.
    int rate = 1;
    // -1 means no bar is on the line now, which also forces the next draw.
    int drawn = -1;           // permille last drawn
    // The recording under way, shown from 1 as "index+1/count".
    std::size_t index = 0;
    std::size_t count = 0;
};

void draw_bar(Progress& progress, double seconds)
{
    // The batch's share done counts the finished recordings plus the seconds read of this one:
    // with 100 s in all, 40 s done and 10 s read, share is 0.5, permille 500, 15 of 30 cells
    // filled and "50%".
    const double share = progress.total_seconds > 0 ? (progress.done_seconds + seconds) / progress.total_seconds : 0;
    // Capped at 1000, as a source may read past the length its probe gave.
    const int permille = static_cast<int>(std::fmin(1.0, share) * 1000);
    // Redraws only when the permille moves, so frequent callbacks do not flood stderr.
    if (permille == progress.drawn)
        return;
    progress.drawn = permille;
    char bar[BAR_WIDTH + 1];
    // Integer steps: permille 499 fills 499*30/1000 = 14 cells.
    const int filled = permille * BAR_WIDTH / 1000;
    for (int i = 0; i < BAR_WIDTH; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = '\0';
    (void)std::fprintf(stderr, "\r[%s] %3d%%  %zu/%zu", bar, permille / 10, progress.index + 1, progress.count);
    (void)std::fflush(stderr);
}

// Takes the bar off the line, so that the report prints on a clean one; the
// next read draws it again.
void clear_bar(Progress& progress)
{
    // Erases only a bar that is drawn: carriage return, then the escape that clears to the end of
    // the line.
    if (progress.shown && progress.drawn >= 0)
        (void)std::fputs("\r\033[K", stderr);
    // Reset even when nothing was erased, so the next read redraws whatever its share.
    progress.drawn = -1;
}


// Device and inode identify the file itself, so two paths or hard links to one file compare equal.
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refuses an output that is one of the inputs, or that exists without
// --force. Returns the reason, or an empty text.
std::string output_problem(const std::string& output, const std::vector<struct stat>& inputs, bool force)
{
    // An output that cannot be stat'ed is taken as not yet existing: no problem.
    struct stat info {};
    if (stat(output.c_str(), &info) != 0)
        return {};
    // Checked before --force, so even --force never writes over an input.
    for (const struct stat& input : inputs) {
        if (same_file(info, input))
            return tr("would overwrite an input");
    }
    if (!force)
        return tr("exists (--force replaces it)");
    // --force replaces regular files only, not a folder or device of that name.
    if (!S_ISREG(info.st_mode))
        return tr("exists and is not a regular file");
    return {};
}

// Writes bytes to path through a temporary file beside it, so that a failure
// leaves no partial file; an existing path is replaced only with replace.
bool write_whole_file(const std::string& path, const void* bytes, std::size_t size, bool replace,
                      std::string& error, std::string* kept_temporary = nullptr)
{
    const fs::path target(path);
    // A bare file name gets "." as its folder, so the temporary file lands beside the target.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
    // a literal prepended to a temporary string.
    std::string hidden(1, '.');
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    // The temporary file sits in the target's own folder, so the later rename or link stays on one
    // file system.
    std::string temporary = (folder / hidden).string();
    // mkstemp replaces the six X's in place and creates the file with mode 0600.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = term_format(tr("cannot write in its folder: %s"), std::strerror(errno));
        return false;
    }
    // Reads the umask by setting it and putting it back, then gives the file the mode a plain
    // create would: with umask 022, 0644.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    const auto* next = static_cast<const char*>(bytes);
    std::size_t left = size;
    // Loops over partial writes; an interrupted write is retried, and a write of 0 bytes ends as a
    // failure.
    while (ok && left > 0) {
        const ssize_t wrote = write(fd, next, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        if (ok) {
            next += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
    }
    if (!ok)
        error = term_format(tr("cannot write: %s"), std::strerror(errno));
    // A close failure is reported only when nothing failed before, keeping the first error.
    if (close(fd) != 0 && ok) {
        error = term_format(tr("cannot write: %s"), std::strerror(errno));
        ok = false;
    }
    // The caller takes over the finished temporary file and puts it in place itself; it is not
    // removed here.
    if (ok && kept_temporary != nullptr) {
        *kept_temporary = temporary;
        return true;
    }
    if (ok)
        ok = replace ? rename(temporary.c_str(), path.c_str()) == 0 : link(temporary.c_str(), path.c_str()) == 0;
    // Set only when the rename or link failed, the writes having set their own error.
    if (!ok && error.empty())
        error = errno == EEXIST ? std::string(tr("exists (--force replaces it)"))
                                : term_format(tr("cannot write: %s"), std::strerror(errno));
    (void)unlink(temporary.c_str());
    return ok;
}

// What one conversion printed about its level.
std::string level_text(const ConvertOptions& options, double loudness, double reached, double gain, double cut)
{
    // A loudness that could not be measured wins over every other case.
    if (!std::isfinite(loudness))
        return tr("level kept (too short or too quiet to measure)");
    if (!options.normalise)
        return term_format(tr("level kept (%.1f LUFS)"), loudness);
    // A positive cut means the peak limit lowered some samples, by up to cut dB.
    if (cut > 0) {
        // TRANSLATORS: the loudness measured, the gain applied, the loudness reached, the deepest cut.
        return term_format(tr("%.1f LUFS %+.1f dB to %.1f LUFS, peaks held at -1 dBFS (up to %.1f dB)"), loudness,
                           gain, reached, cut);
    }
    // TRANSLATORS: the loudness measured, the gain applied, the loudness reached.
    return term_format(tr("%.1f LUFS %+.1f dB to %.1f LUFS"), loudness, gain, reached);
}

// Converts one recording and writes its message file. Prints its two lines,
// or the reason it failed. Adds its seconds and payload to the totals.
bool convert_one(const ConvertOptions& options, Job& job, Progress& progress, double& total_seconds,
                 std::uint64_t& total_payload)
{
    // The options are copied into make_message's settings; --force becomes replace.
    MessageSettings settings;
    settings.format = options.format;
    settings.loudness = options.loudness;
    settings.normalise = options.normalise;
    settings.trim = options.trim;
    settings.replace = options.force;
    settings.max_minutes = options.max_minutes;
    MessageMade made;
    std::string error;
    // Reset for each recording, since the callback divides the frames read by it.
    progress.rate = job.source.sample_rate > 0 ? job.source.sample_rate : 1;
    ReadProgress read_progress;
    // The callback is set only when the bar shows; otherwise make_message gets an empty one.
    if (progress.shown)
        read_progress = [&progress](std::int64_t frames_read) {
            draw_bar(progress, static_cast<double>(frames_read) / progress.rate);
        };
    const MessageFault fault = make_message(job.input.c_str(), job.output, settings, job.source, made, error,
                                            read_progress);
    // Taken off before any line is printed, so the report starts at the left margin.
    clear_bar(progress);
    // The source's own clipping is warned about even when the conversion then fails.
    if (made.source_clipped_runs > 0) {
        complain_about(job.input,
                       term_format(tr_plural("warning: the recording itself is clipped: %zu run of full-scale "
                                             "samples, the first at %.2f s; record it again at a lower level if you "
                                             "can",
                                             "warning: the recording itself is clipped: %zu runs of full-scale "
                                             "samples, the first at %.2f s; record it again at a lower level if you "
                                             "can",
                                             made.source_clipped_runs),
                                   made.source_clipped_runs, made.first_clip_seconds));
    }
    if (fault != MessageFault::NONE) {
        // An output fault names the message file, any other the recording.
        complain_about(fault == MessageFault::OUTPUT ? job.output : job.input, error);
        return false;
    }
    std::size_t played = made.samples;
    // GSM plays in whole frames, so the sample count rounds up to the next multiple of
    // GSM_FRAME_SAMPLES.
    if (options.format == MessageFormat::GSM)
        played = (played + GSM_FRAME_SAMPLES - 1) / GSM_FRAME_SAMPLES * GSM_FRAME_SAMPLES;
    // How long the board plays it, at the board's rate rather than the source's.
    const double seconds = static_cast<double>(played) / BOARD_SAMPLE_RATE;
    // The input's own length, 0 when its rate is unknown.
    const double source_seconds =
        job.source.sample_rate > 0 ? static_cast<double>(job.source.frames) / job.source.sample_rate : 0;
    const std::uint64_t payload = payload_bytes(made.samples, options.format);
    // Clamped at zero because it only selects the plural form.
    const auto channels = static_cast<unsigned long>(std::max(job.source.channels, 0));
    // TRANSLATORS: the recording, its format, sample rate, channels and length.
    write_text(stdout, term_format(tr_plural("%s: %s, %d Hz, %d channel, %.2f s\n",
                                             "%s: %s, %d Hz, %d channels, %.2f s\n", channels),
                                   job.input.c_str(), job.source.format.c_str(), job.source.sample_rate,
                                   job.source.channels, source_seconds));
    const std::string level = level_text(options, made.loudness, made.reached, made.gain_db, made.cut_db);
    // The count of samples clipped in the output is added only when there are any, which takes the
    // plural form.
    write_text(stdout, made.clipped == 0
                           // TRANSLATORS: the message file, its format, how long it plays, its level, its size,
                           // and the time its upload takes on the serial line.
                           ? term_format(tr("  -> %s: %s, %.2f s, %s, %zu bytes, %.1f s on the line\n"),
                                         job.output.c_str(), format_name(options.format), seconds, level.c_str(),
                                         made.file_bytes, seconds_on_line(payload))
                           : term_format(tr_plural("  -> %s: %s, %.2f s, %s, %zu bytes, %.1f s on the line, "
                                                   "%zu sample clipped\n",
                                                   "  -> %s: %s, %.2f s, %s, %zu bytes, %.1f s on the line, "
                                                   "%zu samples clipped\n",
                                                   made.clipped),
                                         job.output.c_str(), format_name(options.format), seconds, level.c_str(),
                                         made.file_bytes, seconds_on_line(payload), made.clipped));
    // Only successful conversions count toward the batch totals.
    total_seconds += seconds;
    total_payload += payload;
    return true;
}

// The list's place, worked out before anything is written.
struct ListPlan {
    // The canonical path for an existing list, so writing replaces a link's target and not the
    // link.
    std::string target;       // the file written: a link's target, followed
    std::string real_folder;  // its folder, links resolved: where the console runs
    // Whether the list existed at planning; it chooses rename over link when putting the new list
    // in place.
    bool exists = false;
    bool update = false;      // the run's entries go into the existing list
    // Compared by unchanged before the new list goes in place, and the source of an updated list's
    // mode.
    struct stat before {};    // the existing list when it was read
    // The whole existing list as read, the base for updated_list_text.
    std::string old_text;
    // Filled by find_list_entries, so updated_list_text can replace each number's last entry in
    // place.
    std::map<int, int> last_line;  // message number -> the line holding its last entry
    // Given to assign_message_numbers so inputs without a number avoid the numbers the list
    // already loads.
    std::vector<int> taken;        // the numbers the existing list loads
};

// For a list updated in place: the first problem the check finds on a line
// this run wrote that the line it replaced did not have, or an empty text.
// Problems of the list's other lines are the operator's own, and stay.
std::string new_problem(const std::string& folder, const ListPlan& plan, const std::string& temporary,
                        const std::vector<int>& written_lines)
{
    // Both the list in place and the new temporary are checked, to tell old problems from new
    // ones.
    std::vector<CheckedLine> before;
    std::vector<CheckedLine> after;
    (void)check_list_lines(plan.target.c_str(), before, folder);
    (void)check_list_lines(temporary.c_str(), after, folder);
    // Lines are matched by the check's place text, the line number in decimal, the same form
    // written_lines gives.
    auto row = [](const std::vector<CheckedLine>& lines, const std::string& where) -> const CheckedLine* {
        for (const CheckedLine& line : lines)
            if (line.where == where)
                return &line;
        return nullptr;
    };
    for (const int written : written_lines) {
        const std::string where = std::to_string(written);
        const CheckedLine* line = row(after, where);
        // A written line that the check gives back as no entry is reported as past the 60 lines
        // the console reads.
        if (line == nullptr || !line->entry)
            return term_format(tr("line %d would be past the 60 lines the console reads"), written);
        // Any verdict but LOAD on a written line refuses the update, with the reader's refusal.
        if (line->verdict != Verdict::LOAD)
            return term_format(tr("line %d would fail: %s"), written, line->message.refusal.c_str());
        const CheckedLine* old = row(before, where);
        for (const CheckNote& note : line->warnings) {
            bool had = false;
            for (const CheckNote& old_note : old != nullptr ? old->warnings : std::vector<CheckNote>{})
                had = had || old_note.problem == note.problem;
            if (!had)
                return term_format(tr("line %d: %s"), written, note.problem.c_str());
        }
    }
    return {};
}

// Whether the list is as it was at planning: no list then counts as unchanged, a list that cannot
// be stat'ed now as changed.
bool unchanged(const ListPlan& plan)
{
    struct stat now {};
    if (!plan.exists)
        return true;
    // Device, inode, size and the modification time to the nanosecond must all match.
    return stat(plan.target.c_str(), &now) == 0 && now.st_dev == plan.before.st_dev &&
           now.st_ino == plan.before.st_ino && now.st_size == plan.before.st_size &&
           now.st_mtim.tv_sec == plan.before.st_mtim.tv_sec && now.st_mtim.tv_nsec == plan.before.st_mtim.tv_nsec;
}

// Writes the list beside a temporary name in its real folder, checks it,
// makes sure each entry opens the very file written, and puts it in place
// only then.
bool write_list(const ConvertOptions& options, const std::vector<Job>& jobs, const std::vector<int>& numbers,
                const ListPlan& plan)
{
    std::vector<std::string> names;
    std::vector<WrittenEntry> entries;
    names.reserve(jobs.size());
    for (const Job& job : jobs) {
        names.push_back(job.list_name);
        entries.push_back({job.list_name, job.output});
    }
    std::vector<int> written_lines;
    // updated_list_text also fills written_lines with the lines it wrote, which new_problem
    // checks; a new list is built whole by list_text.
    const std::string text = plan.update ? updated_list_text(plan.old_text, plan.last_line, numbers, names,
                                                             written_lines)
                                         : list_text(numbers, names);
    std::string error;
    std::string temporary;
    // Written to the temporary only; replace follows plan.exists, but with kept_temporary the
    // placing is done below.
    if (!write_whole_file(plan.target, text.data(), text.size(), plan.exists, error, &temporary)) {
        complain_about(options.list, error);
        return false;
    }
    // An updated list keeps the permission bits of the one it replaces.
    if (plan.update)
        (void)chmod(temporary.c_str(), plan.before.st_mode & 07777);
    // Judged where the console will run, by the name it has there.
    ListJudgement judgement;
    // Judged from the real folder so relative names resolve as they will on the console.
    judge_list(temporary.c_str(), judgement, plan.real_folder);
    const int status = judgement.status;
    // The judgement names the temporary file by its own name, which is what was checked.
    const std::string shown_name = fs::path(temporary).filename().string();
    bool ok = true;
    // An update is refused only for problems its own lines bring; a new list is refused for any
    // problem at all.
    if (plan.update) {
        const std::string problem = new_problem(plan.real_folder, plan, temporary, written_lines);
        if (!problem.empty()) {
            complain_about(options.list,
                           term_format(tr("not updated: `mensagens-prep check` finds fault with it: %s"),
                                       problem.c_str()));
            print_list_judgement(stderr, shown_name.c_str(), judgement, false);
            ok = false;
        } else if (status != CHECK_CLEAN) {
            // The list is still written: its other lines' problems are the operator's and were
            // there before.
            complain_about(options.list, tr("its other lines draw warnings or failures, as before: "
                                            "`mensagens-prep check` shows them"));
        }
    } else if (status != CHECK_CLEAN) {
        complain_about(options.list, tr("not written: `mensagens-prep check` finds fault with it:"));
        print_list_judgement(stderr, shown_name.c_str(), judgement, false);
        ok = false;
    }
    // Every entry must open the very file this run wrote, looked up from the real folder.
    const std::string mismatch = ok ? entry_mismatch(plan.real_folder, entries) : std::string();
    if (!mismatch.empty()) {
        complain_about(options.list, term_format(tr("not written: %s"), mismatch.c_str()));
        ok = false;
    }
    // Checked last, just before the list goes in place, to narrow the time in which a change could
    // be lost.
    if (ok && !unchanged(plan)) {
        complain_about(options.list, tr("not written: it changed while the recordings were converted"));
        ok = false;
    }
    // A new list is linked so that one created meanwhile makes the link fail with EEXIST instead
    // of being overwritten.
    if (ok && (plan.exists ? rename(temporary.c_str(), plan.target.c_str()) != 0
                           : link(temporary.c_str(), plan.target.c_str()) != 0)) {
        complain_about(options.list, errno == EEXIST
                                         ? std::string(tr("exists (--update-list adds to it, --force replaces it)"))
                                         : term_format(tr("cannot write: %s"), std::strerror(errno)));
        ok = false;
    }
    (void)unlink(temporary.c_str());
    if (ok && plan.update)
        write_text(stdout, term_format(tr_plural("list %s: %zu message put in\n", "list %s: %zu messages put in\n",
                                                 jobs.size()),
                                       options.list.c_str(), jobs.size()));
    else if (ok)
        write_text(stdout, term_format(tr_plural("list %s: %zu message\n", "list %s: %zu messages\n", jobs.size()),
                                       options.list.c_str(), jobs.size()));
    return ok;
}

// The list's target, and with --update-list what it holds now. Returns the
// reason the list cannot be written, or an empty text.
std::string plan_list(const ConvertOptions& options, const std::vector<struct stat>& inputs, ListPlan& plan)
{
    std::error_code failed;
    struct stat info {};
    // stat follows links, so a link to a list counts as an existing list.
    plan.exists = stat(options.list.c_str(), &info) == 0;
    const fs::path list(options.list);
    // When canonical fails the target stays empty and the fallback below builds it.
    plan.target = plan.exists ? fs::canonical(list, failed).string() : std::string();
    if (plan.target.empty())
        plan.target = (fs::path(real_folder_of(options.list)) / list.filename()).string();
    plan.real_folder = real_folder_of(plan.target);
    if (!plan.exists)
        return {};
    plan.before = info;
    // An input is refused before --force or --update-list is weighed.
    for (const struct stat& input : inputs)
        if (same_file(info, input))
            return tr("would overwrite an input");
    if (!S_ISREG(info.st_mode))
        return tr("exists and is not a regular file");
    // With neither option an existing list is refused; with only --force it is replaced whole and
    // never read.
    if (!options.update_list && !options.force)
        return tr("exists (--update-list puts this run's messages in it, --force replaces it whole)");
    if (!options.update_list)
        return {};
    plan.update = true;
    std::FILE* file = open_regular_file(plan.target.c_str(), "rb");
    if (file == nullptr)
        return term_format(tr("cannot be read: %s"), std::strerror(errno));
    // Read whole in blocks; a read error found by ferror refuses the list.
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        plan.old_text.append(block, got);
    const bool read = std::ferror(file) == 0;
    (void)std::fclose(file);
    // find_list_entries fills the last lines and the numbers taken; a non-zero result refuses the
    // update too.
    if (!read || find_list_entries(plan.target.c_str(), plan.last_line, plan.taken) != 0)
        return tr("cannot be read");
    return {};
}

// Works out every name and number, and refuses the batch before anything is
// written when an input cannot be read or an output or the list would be
// wrong, or two outputs would be one file.
bool plan_batch(const ConvertOptions& options, const std::string& out_dir, std::vector<Job>& jobs,
                std::vector<int>& numbers, ListPlan& plan)
{
    bool ok = true;
    std::vector<struct stat> input_files;
    for (const std::string& input : options.inputs) {
        Job job;
        job.input = input;
        std::string error;
        struct stat info {};
        // A stat failure does not stop here: probe_recording then reports why the input cannot be
        // read.
        const bool found = stat(input.c_str(), &info) == 0;
        if (found)
            input_files.push_back(info);
        // A pipe or a device would block the reading or never end.
        if (found && !S_ISREG(info.st_mode)) {
            complain_about(input, tr("not a regular file"));
            ok = false;
        } else if (!probe_recording(input.c_str(), options.max_minutes, job.source, error)) {
            complain_about(input, error);
            ok = false;
        }
        // Every step runs even after an error, so one pass reports all of the batch's problems.
        split_recording_name(input.c_str(), job.own_number, job.name);
        if (job.name.empty()) {
            complain_about(input, tr("its name leaves no name for the message file"));
            ok = false;
        }
        job.name += extension(options.format);
        // "." keeps the name bare, which is also how the list then names it.
        job.output = out_dir == "." ? job.name : (fs::path(out_dir) / job.name).string();
        jobs.push_back(job);
    }
    // Each earlier job is compared, so a clash is reported on the later input and three alike
    // report twice.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (same_output(jobs[j].output, jobs[i].output)) {
                complain_about(jobs[i].input, term_format(tr("gives the same message file as %s: %s"),
                                                          jobs[j].input.c_str(), jobs[i].output.c_str()));
                ok = false;
            }
        }
        // The output is checked against every input, not only its own.
        const std::string problem = output_problem(jobs[i].output, input_files, options.force);
        if (!problem.empty()) {
            complain_about(jobs[i].output, problem);
            ok = false;
        }
    }
    // Without --list no number is assigned: the jobs are only converted.
    if (options.list.empty())
        return ok;
    // A list sharing a path with a message file would be overwritten by one of them.
    for (const Job& job : jobs) {
        if (same_output(job.output, options.list)) {
            complain_about(options.list,
                           term_format(tr("the list would be the same file as the message made from %s: give it "
                                          "another name"),
                                       job.input.c_str()));
            ok = false;
        }
    }
    const std::string list_problem = plan_list(options, input_files, plan);
    if (!list_problem.empty()) {
        complain_about(options.list, list_problem);
        ok = false;
    }
    std::vector<int> own;
    own.reserve(jobs.size());
    for (const Job& job : jobs)
        own.push_back(job.own_number);
    // Inputs keep their own numbers; the others take free numbers not in taken, which is empty
    // unless the list is updated.
    numbers = assign_message_numbers(own, plan.taken);
    // A new list takes one line more than its entries while that stays under LIST_LINES: with N
    // for LIST_LINES, N-1 and N entries both fit in N lines, N+1 entries are refused.
    const std::size_t lines = jobs.size() + (jobs.size() < LIST_LINES ? 1 : 0);
    // An update is not counted here; new_problem refuses a written line past the console's limit.
    if (!plan.update && lines > LIST_LINES) {
        complain_about(options.list,
                       term_format(tr_plural("the console reads 60 lines of a list: %zu message does not fit one",
                                             "the console reads 60 lines of a list: %zu messages do not fit one",
                                             jobs.size()),
                                   jobs.size()));
        ok = false;
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Needs plan.real_folder, which plan_list set above.
        jobs[i].list_name = name_from_folder(jobs[i].output, plan.real_folder);
        for (std::size_t j = 0; j < i; ++j) {
            // Two inputs bringing the same leading number end up on one number; each later one is
            // reported.
            if (numbers[j] == numbers[i]) {
                complain_about(jobs[i].input, term_format(tr("message number %d is taken by %s too"), numbers[i],
                                                          jobs[j].input.c_str()));
                ok = false;
            }
        }
        // The GSM flag is passed so the entry is judged for a .gsm message file.
        const std::string problem =
            list_entry_problem(numbers[i], jobs[i].list_name, options.format == MessageFormat::GSM);
        if (!problem.empty()) {
            complain_about(jobs[i].input, problem);
            ok = false;
        }
    }
    return ok;
}

// Makes folder and the folders above it that are missing, noting in made
// those it made, the outermost first.
bool make_folder(const std::string& folder, std::vector<fs::path>& made)
{
    std::error_code failed;
    // An empty name or an existing folder needs nothing made.
    if (folder.empty() || fs::is_directory(folder, failed))
        return true;
    fs::path path = fs::path(folder).lexically_normal();
    // A trailing slash leaves an empty file name after normalising, so the folder itself is its
    // parent path.
    if (!path.has_filename())
        path = path.parent_path();
    std::vector<fs::path> missing;
    // Collects the missing folders innermost first, up to the first that exists.
    for (fs::path above = path; !above.empty() && !fs::exists(above, failed); above = above.parent_path())
        missing.push_back(above);
    fs::create_directories(folder, failed);
    if (failed) {
        complain_about(folder, term_format(tr("cannot make the folder: %s"), failed.message().c_str()));
        return false;
    }
    // Added outermost first, after any from an earlier call, so a reverse walk removes children
    // before parents.
    made.insert(made.end(), missing.rbegin(), missing.rend());
    return true;
}

// Takes away the folders the run made that nothing was written into, the
// innermost first; a folder that holds anything stays.
void remove_empty_folders(const std::vector<fs::path>& made)
{
    // Errors are ignored: a folder that cannot be removed simply stays.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        std::error_code failed;
        // is_empty is asked only of a folder, and a failure in either test leaves it in place.
        if (fs::is_directory(*folder, failed) && fs::is_empty(*folder, failed) && !failed)
            fs::remove(*folder, failed);
    }
}

}  // namespace

bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error)
{
    bool only_inputs = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool missing = false;
        // A lone "-" and anything after "--" are inputs, even when they begin with a dash.
        if (only_inputs || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            options.inputs.emplace_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            only_inputs = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (const char* out_dir = option_value(argc, argv, i, "-o", missing)) {
            options.out_dir = out_dir;
        } else if (const char* list = option_value(argc, argv, i, "--list", missing)) {
            options.list = list;
        } else if (const char* name = option_value(argc, argv, i, "--format", missing)) {
            if (std::strcmp(name, "alaw") == 0) {
                options.format = MessageFormat::ALAW;
            } else if (std::strcmp(name, "ulaw") == 0) {
                options.format = MessageFormat::ULAW;
            } else if (std::strcmp(name, "pcm") == 0) {
                options.format = MessageFormat::PCM;
            } else if (std::strcmp(name, "gsm") == 0) {
                options.format = MessageFormat::GSM;
            } else {
                error = term_format(tr("unknown format '%s': alaw, ulaw, pcm or gsm"), name);
                return false;
            }
        } else if (const char* loudness = option_value(argc, argv, i, "--loudness", missing)) {
            // Only -70 to 0 LUFS is taken, read the same in every locale.
            if (!parse_number(loudness, options.loudness) || options.loudness > 0 || options.loudness < -70) {
                error = term_format(tr("--loudness takes LUFS from -70 to 0, not '%s'"), loudness);
                return false;
            }
        } else if (const char* most = option_value(argc, argv, i, "--max-minutes", missing)) {
            double minutes = 0;
            // Whole minutes only: "5.0" is taken as 5, "5.5" refused.
            if (!parse_number(most, minutes) || minutes != std::floor(minutes) || minutes < 1 ||
                minutes > MOST_MAX_MINUTES) {
                error = term_format(tr("--max-minutes takes whole minutes from 1 to %d, not '%s'"), MOST_MAX_MINUTES,
                                    most);
                return false;
            }
            options.max_minutes = static_cast<int>(minutes);
        } else if (std::strcmp(arg, "--no-normalise") == 0 || std::strcmp(arg, "--no-normalize") == 0) {
            options.normalise = false;
        } else if (std::strcmp(arg, "--no-trim") == 0) {
            options.trim = false;
        } else if (std::strcmp(arg, "--force") == 0) {
            options.force = true;
        } else if (std::strcmp(arg, "--update-list") == 0) {
            options.update_list = true;
        } else if (missing) {
            error = term_format(tr("%s needs a value"), arg);
            return false;
        } else {
            error = term_format(tr("unknown option '%s'"), arg);
            return false;
        }
    }
    // --help needs no input; any other run needs one recording at least.
    if (!options.help && options.inputs.empty()) {
        error = tr("no recording to convert");
        return false;
    }
    return true;
}

int run_convert_command(int argc, char** argv)
{
    // Every complaint from here on is prefixed with this command's name.
    set_complaint_program("mensagens-prep convert");
    ConvertOptions options;
    std::string error;
    if (!parse_convert_options(argc, argv, options, error)) {
        complain_text(error);
        std::string usage = tr(CONVERT_USAGE);
        usage += tr("Try 'mensagens-prep convert --help' for more.\n");
        write_text(stderr, usage);
        // A usage error exits 2, like any failed conversion.
        return 2;
    }
    if (options.help) {
        std::string help = tr(CONVERT_USAGE);
        help += tr(CONVERT_HELP);
        write_text(stdout, help);
        return 0;
    }
    std::string out_dir = options.out_dir;
    // Without -o the message files go beside the list, which plan_batch then names them from.
    if (out_dir.empty() && !options.list.empty())
        out_dir = fs::path(options.list).parent_path().string();
    // A list given as a bare name has an empty parent, so this also covers it.
    if (out_dir.empty())
        out_dir = fs::path(".").string();
    std::vector<Job> jobs;
    std::vector<int> numbers;
    ListPlan plan;
    // A refused plan exits before any folder or file is made.
    if (!plan_batch(options, out_dir, jobs, numbers, plan))
        return 2;
    std::vector<fs::path> made_folders;
    if (!make_folder(out_dir, made_folders) ||
        (!options.list.empty() && !make_folder(fs::path(options.list).parent_path().string(), made_folders))) {
        remove_empty_folders(made_folders);
        return 2;
    }

    Progress progress;
    progress.count = jobs.size();
    for (const Job& job : jobs)
        progress.total_seconds += static_cast<double>(job.source.frames) / job.source.sample_rate;
    // The bar shows only when stderr is a terminal and the batch is long enough to wait on.
    progress.shown = isatty(STDERR_FILENO) != 0 &&
                     (progress.total_seconds > BAR_SECONDS || jobs.size() > BAR_FILES);
    std::size_t converted = 0;
    double total_seconds = 0;
    std::uint64_t total_payload = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        progress.index = i;
        if (convert_one(options, jobs[i], progress, total_seconds, total_payload))
            ++converted;
        // Advanced even after a failed conversion, so the bar stays in step with the batch.
        progress.done_seconds += static_cast<double>(jobs[i].source.frames) / jobs[i].source.sample_rate;
    }
    clear_bar(progress);
    // A batch of one has no summary: its own lines say it all.
    if (jobs.size() > 1) {
        write_text(stdout, term_format(tr("%zu of %zu converted: %.1f s of audio, %.1f s on the line\n"), converted,
                                       jobs.size(), total_seconds, seconds_on_line(total_payload)));
    }
    // Any failure leaves the list unwritten and exits 2; message files already written stay, and
    // only folders left empty go.
    if (converted < jobs.size()) {
        if (!options.list.empty())
            complain_about(options.list, tr("not written, since not every recording was converted"));
        remove_empty_folders(made_folders);
        return 2;
    }
    // write_list reports its own reason; its failure is handled like a failed conversion.
    if (!options.list.empty() && !write_list(options, jobs, numbers, plan)) {
        remove_empty_folders(made_folders);
        return 2;
    }
    // Every recording converted and, with --list, the list written.
    return 0;
}
