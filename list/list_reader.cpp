#include "list/message_list.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "list/message_number.h"
#include "upload/regular_file.h"
#include "upload/upload.h"

namespace {

// The colon that makes an entry stands among the first five characters.
constexpr std::size_t COLON_REACH = 5;

struct FileCloser {
    // Read only: a close that fails loses nothing.
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

// The next line of a text file, like fgets: at most size - 1 characters, the
// line feed kept when it fits, the rest of a longer line left for the next
// read. A carriage return right before a line feed is part of the line end on
// every platform, so it is taken with the line feed as one '\n' and counts as
// one character, as text mode does where it translates line ends. False when
// nothing could be read.
bool read_list_line(std::FILE* file, char* line, std::size_t size)
{
    std::size_t count = 0;
    while (count + 1 < size) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        if (c == '\r') {
            const int next = std::getc(file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                (void)std::ungetc(next, file);  // one byte back after a read always fits
        }
        line[count++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[count] = '\0';
    return count > 0;
}

// Sorts one read line; number carries the current message number from line
// to line.
void classify(ListLine& line, int& number)
{
    line.kind = ListLineKind::IGNORED;
    line.file_name = nullptr;
    line.has_number = false;
    if (line.text[0] == '*') {
        line.kind = ListLineKind::COMMENT;
        return;
    }
    const char* colon = static_cast<const char*>(
        std::memchr(line.text, ':', line.length < COLON_REACH ? line.length : COLON_REACH));
    if (colon == nullptr)
        return;
    line.kind = ListLineKind::ENTRY;
    line.has_number = read_message_number(line.text, static_cast<std::size_t>(colon - line.text), number);
    line.number = number;
    line.file_name = colon + 1;
}

}  // namespace

int read_message_list(const char* list_file_name, bool read_past_limit, ListLineVisitor visit, void* context)
{
    std::unique_ptr<std::FILE, FileCloser> list(open_regular_file(list_file_name, "r"));
    if (!list)
        return UPLOAD_OPEN_FAILED;

    // Entries without a number before any entry that had one go to message 0.
    int number = 0;
    int line_number = 1;
    int piece = 0;
    ListLine line;
    for (int reads = 0; read_past_limit || reads < LIST_MOST_LINES; ++reads) {
        if (!read_list_line(list.get(), line.text, sizeof line.text))
            break;
        line.read = reads + 1;
        line.line = line_number;
        line.piece = piece;
        line.past_limit = reads >= LIST_MOST_LINES;
        line.length = std::strlen(line.text);
        const bool ended = line.length > 0 && line.text[line.length - 1] == '\n';
        if (ended)
            line.text[--line.length] = '\0';
        // A line as long as the buffer holds that has no line feed goes on
        // in the next read, unless the file ends here.
        line.cut = !ended && line.length == LIST_LINE_SIZE - 1;
        if (line.cut) {
            const int next = std::getc(list.get());
            if (next == EOF)
                line.cut = false;
            else
                (void)std::ungetc(next, list.get());
        }
        line.lone_cr = std::memchr(line.text, '\r', line.length) != nullptr;
        classify(line, number);
        if (const int stop = visit(line, context))
            return stop;
        piece = line.cut ? piece + 1 : 0;
        if (!line.cut)
            ++line_number;
    }
    return UPLOAD_OK;
}
