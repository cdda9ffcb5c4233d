#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "terminal/text_output_windows.h"

namespace {

// Our UTF-8 texts, the ANSI names in them, and bytes that are neither.
TEST(ConsoleText, ReadsUtf8AndTakesOtherBytesAsAnsi)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the cases' ANSI bytes are of code page 1252, this is " << GetACP();
    struct Case {
        const char* text;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {"", L""},
        {"no FTDI device\n", L"no FTDI device\n"},
        {"nenhum dispositivo FTDI est\xC3\xA1 conectado", L"nenhum dispositivo FTDI est\u00E1 conectado"},
        {"caf\xE9.wav", L"caf\u00E9.wav"},
        // A UTF-8 text that quotes an ANSI name.
        {"n\xC3\xA3o abre sauda\xE7\xE3o.wav: arquivo", L"n\u00E3o abre sauda\u00E7\u00E3o.wav: arquivo"},
        // A sequence cut short, at the end and before another character.
        {"fim \xC3", L"fim \u00C3"},
        {"\xE2\x82x", L"\u00E2\u201Ax"},
        // Overlong and surrogate forms are no UTF-8.
        {"\xC0\xAF", L"\u00C0\u00AF"},
        {"\xED\xA0\x80", L"\u00ED\u00A0\u20AC"},
        {"\xE2\x82\xAC \xF0\x9F\x94\x8A", L"\u20AC \U0001F50A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console_text(c.text), std::wstring(c.shown)) << c.text;
}

}  // namespace
