/*
 * Feeds synthetic console key events to windows_key_codes and compares the result with the codes
 * the test names as getch's for the same key. A character gives one code, function and grey keys
 * give a 0x00 or 0xE0 prefix and a second code, and a modifier or lock key alone gives none. Every
 * case is checked both pressed and released, and a release must give no codes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal/windows_console_keys.h"

namespace {

struct KeyCase {
    const char* name;
    WORD virtual_key;
    char character;
    DWORD state;
    std::vector<int> codes;
};

// Builds one non-repeated key event from a case. Only the first count entries of codes are kept,
// so the -1 defaults matter only if the function reports more than it wrote.
std::vector<int> codes_of(const KeyCase& c, BOOL down)
{
    KEY_EVENT_RECORD event{};
    event.bKeyDown = down;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = c.virtual_key;
    event.uChar.AsciiChar = c.character;
    event.dwControlKeyState = c.state;
    int codes[2] = {-1, -1};
    const int count = windows_key_codes(event, codes);
    return std::vector<int>(codes, codes + count);
}

class WindowsConsoleKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(WindowsConsoleKeys, PressGivesTheCodesOfGetchAndReleaseNone)
{
    EXPECT_EQ(codes_of(GetParam(), TRUE), GetParam().codes);
    EXPECT_TRUE(codes_of(GetParam(), FALSE).empty());
}

// Each case's name becomes the test's suffix, so names must stay unique identifiers.
// CodePageCharacter passes a byte above 0x7F through a char and expects 0xE7 back, not a negative
// value.
INSTANTIATE_TEST_SUITE_P(
    Keys, WindowsConsoleKeys,
    testing::Values(KeyCase{"Digit", '4', '4', 0, {'4'}},
                    KeyCase{"Esc", VK_ESCAPE, 0x1B, 0, {0x1B}},
                    KeyCase{"Enter", VK_RETURN, '\r', 0, {'\r'}},
                    KeyCase{"CodePageCharacter", 0xDE, static_cast<char>(0xE7), 0, {0xE7}},
                    KeyCase{"CtrlLetter", 'Q', 0x11, LEFT_CTRL_PRESSED, {0x11}},
                    KeyCase{"GreyUp", VK_UP, 0, ENHANCED_KEY, {0xE0, 0x48}},
                    KeyCase{"GreyPageDownIsQSecond", VK_NEXT, 0, ENHANCED_KEY, {0xE0, 0x51}},
                    KeyCase{"KeypadHomeNumLockOff", VK_HOME, 0, 0, {0x00, 0x47}},
                    KeyCase{"CtrlGreyLeft", VK_LEFT, 0, ENHANCED_KEY | RIGHT_CTRL_PRESSED, {0xE0, 0x73}},
                    KeyCase{"AltGreyDelete", VK_DELETE, 0, ENHANCED_KEY | LEFT_ALT_PRESSED, {0xE0, 0xA3}},
                    KeyCase{"F1", VK_F1, 0, 0, {0x00, 0x3B}},
                    KeyCase{"ShiftF1", VK_F1, 0, SHIFT_PRESSED, {0x00, 0x54}},
                    KeyCase{"F10", VK_F10, 0, 0, {0x00, 0x44}},
                    KeyCase{"F12", VK_F12, 0, 0, {0xE0, 0x86}},
                    KeyCase{"ShiftAlone", VK_SHIFT, 0, SHIFT_PRESSED, {}},
                    KeyCase{"CapsLock", VK_CAPITAL, 0, CAPSLOCK_ON, {}}),
    [](const testing::TestParamInfo<KeyCase>& param_info) { return param_info.param.name; });

}  // namespace
