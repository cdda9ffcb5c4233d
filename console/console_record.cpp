/*
 * Keeps the board record for the console. start_console_record builds the writer and looks up the
 * chosen board's serial number. console_record_report gives the upload code a callback that turns
 * each message outcome into a Loaded or Failed event, and record_console_erase writes an Erased
 * event. An empty serial turns all of this off: no callback is installed and write_event returns
 * at once. A failed write is reported on standard error only the first time, through the
 * failure_told flag that every event shares.
 */
#include "console/console_record.h"

#include <cstdio>

#include "record/board_serial.h"
#include "terminal/terminal.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"
#include "upload/payload_hash.h"

namespace {

void complain(const ConsoleRecord& record, const std::string& line)
{
    // The complaint is prefixed with the writer's tool text up to its first space, or the whole
    // text when it has none.
    std::string text = record.writer.tool.substr(0, record.writer.tool.find(' '));
    text += ": ";
    text += line;
    text += '\n';
    write_text(stderr, text);
}

// A record that cannot be written costs one line on standard error, once.
void write_event(ConsoleRecord& record, const RecordEvent& event)
{
    if (record.serial.empty())
        return;
    std::string error;
    if (record_event(record.writer, record.serial, event, error) != 0 && !record.failure_told) {
        complain(record, error);
        record.failure_told = true;
    }
}

void record_message(void* context, const MessageResult& result)
{
    auto& record = *static_cast<ConsoleRecord*>(context);
    // A file refused before the upload never reached the board.
    if (result.result == UPLOAD_OPEN_FAILED || result.result == UPLOAD_REFUSED)
        return;
    RecordEvent event;
    // Only the low byte is kept, the number the board uses: a message numbered 300 is recorded as
    // 44.
    event.number = result.number & 0xFF;
    event.file = result.file_name != nullptr ? result.file_name : "";
    // The console takes a shorter length answer for success; the board then
    // holds less than the message, which is no load of it.
    const std::int32_t announced = result.bytes + (result.bytes & 1);
    event.event = RecordKind::Failed;
    if (result.result == UPLOAD_OK && result.answered && result.length_answer == announced) {
        event.sha256 = sha256_hex(result.payload, static_cast<std::size_t>(result.bytes));
        event.bytes = result.bytes;
        // A payload that yields no hash leaves the event as Failed.
        if (!event.sha256.empty())
            event.event = RecordKind::Loaded;
    }
    write_event(record, event);
}

}  // namespace

void start_console_record(ConsoleRecord& record, const ConsoleRecordSettings& settings, const DeviceChoice& choice)
{
    // The writer is built even without a folder, so complain can still name the tool.
    record.writer = record_writer(settings.folder, settings.program);
    // With the serial cleared, a missing folder or an unknown board means nothing is recorded.
    record.serial.clear();
    if (settings.folder.empty())
        return;
    std::string error;
    if (chosen_board_serial(choice, record.serial, error) != 0)
        complain(record, term_format(tr("no record is kept of this board: %s"), error.c_str()));
    else if (record.serial.empty())
        complain(record, tr("the board's chip has no serial number: no record is kept of it"));
}

MessageReport console_record_report(ConsoleRecord& record)
{
    MessageReport report;
    // Without a serial the report keeps its defaults, so uploads only print to the terminal.
    if (!record.serial.empty()) {
        report.context = &record;
        report.message = record_message;
    }
    return report;
}

void record_console_erase(ConsoleRecord& record)
{
    RecordEvent event;
    event.event = RecordKind::Erased;
    write_event(record, event);
}
