#pragma once
// The programs' own complaints: one line on standard error, "PROGRAM: TEXT",
// apart from the console's output. The text's control characters are written
// out, so that a name from the command line, the environment or a file cannot
// move the cursor or hide what stands before it. Texts are whole format
// strings, so that each can be translated as one.

#include <string>

// The name every complaint begins with ("mensagens-prep convert"); main, or
// the command it runs, sets it once before anything is said.
void set_complaint_program(const char* name);

void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A complaint about one thing, a file or an option: "PROGRAM: SUBJECT: TEXT",
// only the subject's control characters written out: the text is the
// program's own and may run over lines.
void complain_about(const std::string& subject, const std::string& text);

// One finished line, for the layers that hand their lines to a reporter.
void complain_line(const char* line);
void complain_text(const std::string& line);
