/*
 * Uploads each entry line of a list file to the board and reports every outcome: read_message_list
 * hands each line to load_entry, which shares a LoadRun holding the link, the report and the
 * failure count. A message that cannot be opened or is refused is counted and the list goes on;
 * any other upload error stops the reading and is returned.
 */
#include "list/message_list.h"

#include "upload/message_report.h"
#include "upload/upload.h"

namespace {

struct LoadRun {
    BoardLink* link = nullptr;
    const MessageReport* report = nullptr;
    int errors = 0;
};

int load_entry(const ListLine& line, void* context)
{
    auto& run = *static_cast<LoadRun*>(context);
    if (line.kind != ListLineKind::ENTRY)
        return UPLOAD_OK;
    const int result = upload_message_file(*run.link, line.file_name, line.number, *run.report);
    if (result == UPLOAD_OK) {
        report_line(*run.report, "OK");
        return UPLOAD_OK;
    }
    ++run.errors;
    report_line(*run.report, "\nErro: %d", result);
    report_line(*run.report, "\n%d:%s nao enviado", line.number, line.file_name);
    // Any other failure ends the reading with that result.
    if (result != UPLOAD_OPEN_FAILED && result != UPLOAD_REFUSED)
        return result;
    return UPLOAD_OK;
}

}  // namespace

int load_message_list(BoardLink& link, const char* list_file_name, const MessageReport& report)
{
    LoadRun run;
    run.link = &link;
    run.report = &report;
    // With false, lines after the sixtieth read are never visited.
    const int result = read_message_list(list_file_name, false, load_entry, &run);
    if (result == UPLOAD_OPEN_FAILED) {
        report_line(report, "\n%s", refusal_line(Refusal::CANNOT_OPEN, FileKind::WAV, list_file_name).c_str());
        return result;
    }
    if (result != UPLOAD_OK)
        return result;
    if (run.errors > 0)
        report_line(report, "\n\n  Ocorreu ERRO em %d mensagens !!!!\n\n", run.errors);
    return UPLOAD_OK;
}
