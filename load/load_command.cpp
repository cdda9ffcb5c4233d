/*
 * Runs the load command: it reads the options, plans the list and picks boards from the attached
 * FTDI devices. Then it either reports what each board would get (check) or opens every board and
 * loads them on one thread each. Run::go fixes the order: plan, choose, record folder, then check,
 * or open_all followed by load_all. Each of go's paths ends in end, which writes the summary with
 * the exit status. LoadOutput puts everything written from the board threads behind one mutex,
 * keeping the progress lines at the bottom of standard error while report lines or JSON events go
 * to standard output. The main thread redraws those lines until every board thread has counted
 * itself finished, then joins them.
 */
#include "load/load_command.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/board_link.h"
#include "load/board_load.h"
#include "load/load_events.h"
#include "load/load_plan.h"
#include "load/load_progress.h"
#include "load/load_record.h"
#include "load/load_report.h"
#include "terminal/command_line.h"
#include "terminal/terminal.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"
#include "terminal/unattended.h"

namespace {

using Clock = std::chrono::steady_clock;

// The progress lines are redrawn this often at most, and JSON progress
// events come at most once a second per board.
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);
constexpr auto PROGRESS_EVENT_EVERY = std::chrono::seconds(1);

// Everything the run writes, from any thread: the report or the events on
// standard output, the progress lines on standard error. A report line on a
// terminal that shows progress lines goes above them.
class LoadOutput {
public:
    // json picks events over report lines; progress decides whether draw does anything at all.
    LoadOutput(bool json, bool progress) : json_(json), progress_(progress) {}

    // Each of these three formats the outcome as a JSON event or a report line and writes it
    // through out, so it lands above the progress lines.
    void message(const MessageOutcome& outcome) { out(json_ ? message_event(outcome) : message_line(outcome)); }
    void board(const BoardOutcome& outcome) { out(json_ ? board_event(outcome) : board_line(outcome)); }
    void summary(const LoadSummary& summary) { out(json_ ? summary_event(summary) : summary_line(summary)); }
    // Progress events exist only in JSON mode; without --json, progress shows only through the
    // drawn lines.
    void progress_event(const BoardIdentity& board, int number, std::int64_t sent, std::int64_t bytes)
    {
        if (json_)
            out(::progress_event(board, number, sent, bytes));
    }

    // A line on standard error, above the progress lines.
    void note(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Erasing, writing and redrawing all happen under the one lock, so another thread's redraw
        // cannot land between them and leave stale lines behind.
        erase_lines();
        write_text(stderr, text);
        draw_lines();
    }

    // Stores the latest lines, so later writes through out or note redraw the same ones. With
    // progress lines off nothing is stored, drawn_ stays 0 and erase_lines never moves the cursor.
    void draw(const std::vector<std::string>& lines)
    {
        if (!progress_)
            return;
        const std::lock_guard<std::mutex> lock(mutex_);
        lines_ = lines;
        erase_lines();
        draw_lines();
    }

    // The lines last drawn stay where they are, with each board's outcome.
    bool drawing() const { return progress_; }

    // With the lines forgotten and drawn_ at 0, the lines last drawn stay on screen: later output
    // neither erases nor redraws them, so it appears below them.
    void stop_drawing()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        drawn_ = 0;
    }

private:
    // Standard-output twin of note: the lines are lifted off standard error, the text is written,
    // and the lines are put back under it.
    void out(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        erase_lines();
        write_text(stdout, text);
        draw_lines();
    }

    // The cursor goes back up over the lines last drawn, which are cleared.
    void erase_lines()
    {
        // With drawn_ at 3, the escape moves the cursor up three lines and clears from there to
        // the end of the screen, which is where the next text is written.
        if (drawn_ > 0)
            (void)std::fprintf(stderr, "\x1b[%dA\x1b[J", drawn_);
        drawn_ = 0;
        (void)std::fflush(stderr);
    }

    // Writes all lines in a single write_text call and records their count, which is the number
    // erase_lines climbs back over next time; an empty list writes nothing and leaves drawn_ at 0.
    void draw_lines()
    {
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        if (!text.empty())
            write_text(stderr, text);
        drawn_ = static_cast<int>(lines_.size());
    }

    // One lock for every write to either stream, taken by the board threads and the main thread
    // alike.
    std::mutex mutex_;
    bool json_;
    bool progress_;
    std::vector<std::string> lines_;
    // How many lines sit on screen below the text; 0 whenever nothing is drawn or drawing has
    // stopped.
    int drawn_ = 0;
};

// open_by carries either the device name or the serial, with the other left empty; identity is
// what reports and the record use.
struct ChosenBoard {
    DeviceChoice open_by;  // how to open it
    BoardIdentity identity;
};

// A path from the command line matches a listed device when the strings are equal, or when the
// file system resolves both to the same file, as with a link to the device node. The error_code
// overload does not throw, and an error such as a missing path counts as no match.
bool same_device(const std::string& given, const std::string& name)
{
    if (given == name)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(given, name, error);
}

// Returns the reason a device cannot be taken, or nullptr for Free and Unknown, which take
// accepts.
const char* use_problem(DeviceUse use)
{
    switch (use) {
    case DeviceUse::Held: return tr("another program holds it");
    case DeviceUse::Denied: return tr("this user may not open it");
    case DeviceUse::Free:
    case DeviceUse::Unknown: break;
    }
    return nullptr;
}

// The boards the options choose, from the attached devices. 0, or
// LOAD_EXIT_NO_BOARD with the reason.
int choose_boards(const LoadOptions& options, std::vector<ChosenBoard>& chosen, std::string& error)
{
    std::vector<DeviceInfo> devices;
    if (drv_list_devices(devices) != DRV_OK) {
        error = tr("the attached devices cannot be listed");
        return LOAD_EXIT_NO_BOARD;
    }
    // Refuses a held or denied device, leaving the reason in error; otherwise it appends the
    // device with the serial and name read from the listing.
    auto take = [&](const DeviceInfo& device, DeviceChoice open_by) {
        if (const char* problem = use_problem(device.use)) {
            // TRANSLATORS: a device's name, then why it cannot be used.
            error = term_format(tr("the board at %s cannot be used: %s"), device.name.c_str(), problem);
            return false;
        }
        chosen.push_back(ChosenBoard{std::move(open_by), BoardIdentity{device.serial, device.name}});
        return true;
    };
    // --all passes over held, denied and unknown devices without complaint, unlike take, and fails
    // only when no free device remains.
    if (options.all) {
        for (const DeviceInfo& device : devices)
            if (device.use == DeviceUse::Free)
                chosen.push_back(ChosenBoard{DeviceChoice{device.name, ""}, BoardIdentity{device.serial, device.name}});
        if (chosen.empty()) {
            error = devices.empty() ? tr("no FTDI device is attached")
                                    : tr("every attached FTDI device is held or denied");
            return LOAD_EXIT_NO_BOARD;
        }
        return 0;
    }
    // Serials must match exactly; the first serial that is absent or unusable ends the whole
    // choice with LOAD_EXIT_NO_BOARD.
    for (const std::string& serial : options.serials) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const DeviceInfo& device) { return device.serial == serial; });
        if (found == devices.end()) {
            error = term_format(tr("no attached FTDI device has the serial number %s"), serial.c_str());
            return LOAD_EXIT_NO_BOARD;
        }
        // A board chosen by serial is opened by serial, so the name it was listed under is not
        // relied on.
        if (!take(*found, DeviceChoice{"", serial}))
            return LOAD_EXIT_NO_BOARD;
    }
    for (const std::string& path : options.devices) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const DeviceInfo& device) { return same_device(path, device.name); });
        if (found == devices.end()) {
            error = term_format(tr("no FTDI device is attached at %s"), path.c_str());
            return LOAD_EXIT_NO_BOARD;
        }
        // A match is opened by the listed name, not by the path as given.
        if (!take(*found, DeviceChoice{found->name, ""}))
            return LOAD_EXIT_NO_BOARD;
    }
    // Explicit serials or devices that reach here were all taken; the single-device rule below
    // applies only when nothing was chosen.
    if (!options.serials.empty() || !options.devices.empty())
        return 0;
    if (devices.empty()) {
        error = tr("no FTDI device is attached");
        return LOAD_EXIT_NO_BOARD;
    }
    // With no choice, two or more attached devices are refused rather than one being picked.
    if (devices.size() > 1) {
        error = tr("several FTDI devices are attached: choose with --serial, --device or --all");
        return LOAD_EXIT_NO_BOARD;
    }
    // The lone device must still pass take, so a held or denied one still gives
    // LOAD_EXIT_NO_BOARD.
    return take(devices[0], DeviceChoice{devices[0].name, ""}) ? 0 : LOAD_EXIT_NO_BOARD;
}

// Turns open_chosen_board's result into the reason shown; codes other than the two named ones
// appear by number.
std::string open_problem(int result)
{
    switch (result) {
    case BOARD_NOT_FOUND: return tr("it did not open");
    case BOARD_BAUD_FAILED: return tr("its line would not take 115200 baud");
    default: return term_format(tr("it did not open (%d)"), result);
    }
}

class Run {
public:
    // Progress lines are drawn when --progress forces them, or in automatic mode only when
    // standard error is a terminal; --no-progress means none.
    Run(const LoadOptions& options, const LoadProgram& program)
        : options_(options), program_(program),
          output_(options.json, options.progress == ProgressMode::On ||
                                    (options.progress == ProgressMode::Auto && stream_is_terminal(stderr)))
    {
    }

    // A refused list ends the run before any device is listed. Boards are chosen before the record
    // writer exists, and --check returns before any board is opened.
    int go()
    {
        if (plan_load(options_.list, options_.strict, [this](const std::string& line) { complain(line); }, plan_) !=
            PLAN_OK)
            return end(LOAD_EXIT_REFUSED);
        std::vector<ChosenBoard> chosen;
        std::string error;
        if (choose_boards(options_, chosen, error) != 0) {
            complain(error);
            return end(LOAD_EXIT_NO_BOARD);
        }
        summary_.boards = static_cast<int>(chosen.size());
        // unchanged_of later reads the record from this same folder, so check and the real load
        // agree on what is unchanged.
        record_folder_ = choose_record_folder(options_.record.c_str(), program_.record_env, program_.simulator);
        record_ = record_writer(record_folder_, program_.name);
        if (options_.check)
            return check(chosen);
        // On failure open_all has already closed whatever it opened, so nothing is left open on
        // this return.
        if (open_all(chosen) != 0)
            return end(LOAD_EXIT_NO_BOARD);
        // Interrupted before anything was sent: nothing is.
        if (interrupt_requested()) {
            // The boards are open but no thread has started, and load_board is what closes a link,
            // so they are closed here.
            for (const auto& board : boards_)
                close_board(board->link);
            return end(LOAD_EXIT_INTERRUPTED);
        }
        load_all();
        // Counted after load_all has joined every thread, so each outcome is final and summary_
        // needs no lock.
        for (const auto& board : boards_)
            if (board->outcome.result == BoardStatus::Failed)
                ++summary_.failed_boards;
        // An interrupt wins over failed boards in the exit status.
        if (interrupt_requested())
            return end(LOAD_EXIT_INTERRUPTED);
        return end(summary_.failed_boards > 0 ? LOAD_EXIT_FAILED : LOAD_EXIT_OK);
    }

    void complain(const std::string& line) const { write_text(stderr, program_.name + ": " + line + "\n"); }

    // Every return of go passes through here, so the summary is written once, with the status go
    // returns.
    int end(int status)
    {
        summary_.exit = status;
        output_.summary(summary_);
        return status;
    }

private:
    // Opens nothing. Each board gets a WouldLoad or Unchanged line per message and then a board
    // line, built from the plan and, with --changed-only, from the record.
    int check(const std::vector<ChosenBoard>& chosen)
    {
        for (const ChosenBoard& board : chosen) {
            BoardOutcome outcome;
            outcome.board = board.identity;
            const std::vector<bool> unchanged = unchanged_of(board.identity);
            for (std::size_t index = 0; index < plan_.messages.size(); ++index) {
                const PlannedMessage& message = plan_.messages[index];
                MessageOutcome would;
                would.board = board.identity;
                would.number = message.number;
                would.file = message.file;
                would.bytes = message.payload.n;
                would.sha256 = message.sha256;
                // An unchanged list that is empty or shorter than the plan leaves the remaining
                // messages as WouldLoad.
                if (index < unchanged.size() && unchanged[index]) {
                    would.result = MessageStatus::Unchanged;
                    ++outcome.unchanged;
                } else {
                    would.result = MessageStatus::WouldLoad;
                    ++outcome.loaded;
                }
                output_.message(would);
            }
            // An erase counts as sending even with no message to load, so an empty plan with
            // --erase-first still reports WouldLoad.
            const bool sends = outcome.loaded > 0 || options_.erase_first;
            outcome.result = sends ? BoardStatus::WouldLoad : BoardStatus::Unchanged;
            summary_.changed = summary_.changed || sends;
            output_.board(outcome);
        }
        return end(LOAD_EXIT_OK);
    }

    // With --changed-only, per entry of the plan: the board holds it
    // already. Empty when everything is sent.
    std::vector<bool> unchanged_of(const BoardIdentity& board) const
    {
        // An erase wipes what the record shows, so --erase-first ignores the record just as a run
        // without --changed-only does.
        if (!options_.changed_only || options_.erase_first)
            return {};
        return unchanged_on_board(plan_, board, record_folder_, [this](const std::string& line) { complain(line); });
    }

    // Every chosen board opens, or none stays open.
    int open_all(const std::vector<ChosenBoard>& chosen)
    {
        for (const ChosenBoard& board : chosen) {
            auto load = std::make_unique<BoardLoad>();
            load->board = board.identity;
            load->unchanged = unchanged_of(board.identity);
            // total sums the payloads still to be sent, each rounded up to an even count: a 5-byte
            // payload adds 6 and a 6-byte one adds 6. The progress line shows sent against it.
            for (std::size_t index = 0; index < plan_.messages.size(); ++index)
                if (index >= load->unchanged.size() || !load->unchanged[index])
                    load->total += plan_.messages[index].payload.n + (plan_.messages[index].payload.n & 1);
            const int result = open_chosen_board(load->link, board.open_by);
            // At the first board that will not open, every board opened so far is closed and
            // boards_ cleared, so go finds none open.
            if (result != BOARD_OPENED) {
                const std::string& name =
                    board.identity.serial.empty() ? board.identity.device : board.identity.serial;
                // TRANSLATORS: a board's serial number or device, then why
                // it cannot be used.
                complain(
                    term_format(tr("the board %s cannot be used: %s"), name.c_str(), open_problem(result).c_str()));
                for (const auto& opened : boards_)
                    close_board(opened->link);
                boards_.clear();
                return 1;
            }
            boards_.push_back(std::move(load));
        }
        return 0;
    }

    void load_all()
    {
        BoardLoadSettings settings;
        settings.retries = options_.retries;
        settings.erase_first = options_.erase_first;
        settings.record = &record_;
        // Record failures come from board threads and go through note, so they appear above the
        // progress lines.
        settings.on_record_failed = [this](const std::string& error) {
            output_.note(program_.name + ": " + error + "\n");
        };
        settings.on_message = [this](const MessageOutcome& outcome) {
            // A message with at least one attempt reached the board, so the run counts as changed;
            // the lock guards summary_ against the other board threads.
            if (outcome.attempts > 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                summary_.changed = true;
            }
            output_.message(outcome);
        };
        // last_progress_event belongs to the calling board's thread, so this throttle needs no
        // lock: a call half a second after the last event returns early.
        settings.on_progress = [this](BoardLoad& board, int number, std::int64_t sent, std::int64_t bytes) {
            const auto now = Clock::now();
            if (now - board.last_progress_event < PROGRESS_EVENT_EVERY)
                return;
            board.last_progress_event = now;
            output_.progress_event(board.board, number, sent, bytes);
        };
        // An erase changes every board even if no message ends up sent.
        if (options_.erase_first)
            summary_.changed = true;
        std::vector<std::thread> threads;
        // Every start time is set before any thread starts, as BoardLoad requires, so
        // progress_lines never reads one while it is being written.
        for (const auto& board : boards_)
            board->started = Clock::now();
        for (const auto& board : boards_) {
            BoardLoad* load = board.get();
            // settings is captured by reference; that holds because every thread is joined before
            // load_all returns.
            threads.emplace_back([this, load, &settings] {
                load_board(*load, plan_, settings);
                // Each board's line is written from its own thread as soon as its load ends, in
                // the order the boards finish.
                output_.board(load->outcome);
                const std::lock_guard<std::mutex> lock(mutex_);
                // finished_ is counted under mutex_, so the main thread's wait cannot miss an
                // increment.
                ++finished_;
                changed_.notify_all();
            });
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // Without progress lines nothing needs the main thread until the end.
        if (!output_.drawing())
            changed_.wait(lock, [this] { return finished_ == boards_.size(); });
        // The lock is released while drawing because the board threads need mutex_ to finish; the
        // wait wakes every 100 ms, or as soon as the last thread reports.
        while (finished_ < boards_.size()) {
            lock.unlock();
            output_.draw(progress_lines());
            lock.lock();
            changed_.wait_for(lock, REDRAW_EVERY, [this] { return finished_ == boards_.size(); });
        }
        lock.unlock();
        // A last draw shows every board's final state before drawing stops, leaving those lines on
        // screen above the summary.
        output_.draw(progress_lines());
        output_.stop_drawing();
        for (std::thread& thread : threads)
            thread.join();
    }

    // Reads the board threads' atomics without a lock. The message number is clamped to 1 through
    // the plan's count, so a board not yet started shows message 1. A state appears only once
    // finished is true.
    std::vector<std::string> progress_lines() const
    {
        std::vector<std::string> lines;
        for (const auto& board : boards_) {
            ProgressView view;
            view.board = board->board;
            view.messages = static_cast<int>(plan_.messages.size());
            view.message = std::min(std::max(board->message.load(), 1), view.messages);
            view.sent = board->sent;
            view.total = board->total;
            if (board->started != Clock::time_point{})
                view.elapsed = std::chrono::duration<double>(Clock::now() - board->started).count();
            if (board->finished)
                view.state = board_result(board->outcome.result);
            lines.push_back(progress_line(view));
        }
        return lines;
    }

    // References to the caller's options and program, which outlive Run inside run_load_command.
    const LoadOptions& options_;
    const LoadProgram& program_;
    LoadOutput output_;
    LoadPlan plan_;
    LoadSummary summary_;
    std::vector<std::unique_ptr<BoardLoad>> boards_;
    std::string record_folder_;
    RecordWriter record_;
    // Guards summary_ and finished_ between the board threads and the main thread, apart from
    // LoadOutput's own lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t finished_ = 0;
};

// A plain scan for --json, used when parsing has failed and options cannot be relied on, so a
// script still gets a summary event.
bool asks_for_json(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--json")
            return true;
    return false;
}

}  // namespace

int run_load_command(int argc, const char* const* argv, const LoadProgram& program)
{
    const auto usage = [&program] { return load_usage(program.name, program.extra_usage, program.extra_options); };
    LoadOptions options;
    std::string error;
    // On a bad command line the error and a short usage go to standard error, and with --json
    // anywhere in argv a refused summary goes to standard output.
    if (parse_load_options(argc, argv, program.device_env, program.serial_env, program.own_option, options, error) !=
        0) {
        write_text(stderr, program.name + ": " + error + "\n");
        write_text(stderr, short_usage(usage(), (program.name + " load").c_str()));
        if (asks_for_json(argc, argv)) {
            LoadSummary summary;
            summary.exit = LOAD_EXIT_REFUSED;
            (void)std::fputs(summary_event(summary).c_str(), stdout);
        }
        return LOAD_EXIT_REFUSED;
    }
    if (options.help) {
        write_text(stdout, usage());
        return 0;
    }
    // A refusal from prepare also gets the short usage; any non-zero status ends the run, with a
    // summary event under --json.
    if (program.prepare) {
        const int prepared = program.prepare();
        if (prepared == LOAD_EXIT_REFUSED)
            write_text(stderr, short_usage(usage(), (program.name + " load").c_str()));
        if (prepared != 0) {
            if (options.json) {
                LoadSummary summary;
                summary.exit = prepared;
                (void)std::fputs(summary_event(summary).c_str(), stdout);
            }
            return prepared;
        }
    }
    stream_keep_bytes(stdout);
    // Interrupts are caught only for Run's lifetime, so go and the board threads can check
    // interrupt_requested; catching is released once go returns.
    interrupt_catch();
    Run run(options, program);
    const int status = run.go();
    interrupt_release();
    return status;
}
