// SDL keys to virtual keys: both ends of each run kept by offset and the keys
// just outside it, the table's keys, the keypad apart from the main keys, and
// keys with none.
#include <gtest/gtest.h>

#include "platform/hosts/sdl/host_sdl_keys.h"
#include "platform/win32/win32_user.h"

namespace {

// Feeds SDL keycodes one at a time to SdlVirtualKey and compares each answer with the Win32 code
// expected for it. The rows share no state, so their order does not matter and a new key needs
// only a new row. Left and right Shift, Ctrl and Alt must come out as the one side-neutral code,
// and both Enter keys as VK_RETURN. A key without a code of its own must give kSdlOtherKey.
TEST(SdlKeys, EachKeyComesAsItsVirtualKey) {
    struct Case {
        const char* what;
        SDL_Keycode sdl;
        int vk;
    };
    // The neighbours catch a range that is one too wide. SDLK_a is 97 and must give 65, an offset
    // of 32; backquote is 96, so a range starting too early would turn it into 64 instead of
    // VK_OEM_3. Keypad 0 has its own row because SDL numbers it after keypad 9, while VK_NUMPAD0
    // comes before VK_NUMPAD0 + 1.
    const Case cases[] = {
        {"a", SDLK_a, 'A'},
        {"z", SDLK_z, 'Z'},
        {"` (just before a)", SDLK_BACKQUOTE, VK_OEM_3},
        {"0", SDLK_0, '0'},
        {"9", SDLK_9, '9'},
        {"/ (just before 0)", SDLK_SLASH, VK_OEM_2},
        {"F1", SDLK_F1, VK_F1},
        {"F10, the system key", SDLK_F10, VK_F10},
        {"F12", SDLK_F12, VK_F12},
        {"keypad 0", SDLK_KP_0, VK_NUMPAD0},
        {"keypad 1", SDLK_KP_1, VK_NUMPAD0 + 1},
        {"keypad 9", SDLK_KP_9, VK_NUMPAD9},
        {"keypad .", SDLK_KP_PERIOD, VK_DECIMAL},
        {"keypad *", SDLK_KP_MULTIPLY, VK_MULTIPLY},
        {"keypad +", SDLK_KP_PLUS, VK_ADD},
        {"keypad -", SDLK_KP_MINUS, VK_SUBTRACT},
        {"keypad /", SDLK_KP_DIVIDE, VK_DIVIDE},
        {"keypad Enter", SDLK_KP_ENTER, VK_RETURN},
        {"Enter", SDLK_RETURN, VK_RETURN},
        {"Escape", SDLK_ESCAPE, VK_ESCAPE},
        {"Tab", SDLK_TAB, VK_TAB},
        {"Backspace", SDLK_BACKSPACE, VK_BACK},
        {"Space", SDLK_SPACE, VK_SPACE},
        {"Left", SDLK_LEFT, VK_LEFT},
        {"Up", SDLK_UP, VK_UP},
        {"Right", SDLK_RIGHT, VK_RIGHT},
        {"Down", SDLK_DOWN, VK_DOWN},
        {"Home", SDLK_HOME, VK_HOME},
        {"End", SDLK_END, VK_END},
        {"Page Up", SDLK_PAGEUP, VK_PRIOR},
        {"Page Down", SDLK_PAGEDOWN, VK_NEXT},
        {"Insert", SDLK_INSERT, VK_INSERT},
        {"Delete", SDLK_DELETE, VK_DELETE},
        {"left Shift", SDLK_LSHIFT, VK_SHIFT},
        {"right Shift", SDLK_RSHIFT, VK_SHIFT},
        {"left Ctrl", SDLK_LCTRL, VK_CONTROL},
        {"right Ctrl", SDLK_RCTRL, VK_CONTROL},
        {"left Alt", SDLK_LALT, VK_MENU},
        {"right Alt", SDLK_RALT, VK_MENU},
        {"; (just after 9 among the keys)", SDLK_SEMICOLON, VK_OEM_1},
        {"'", SDLK_QUOTE, VK_OEM_7},
        {"\\", SDLK_BACKSLASH, VK_OEM_5},
        // None of their own: they still come, as the one other key.
        {"F13 (just after F12)", SDLK_F13, kSdlOtherKey},
        {": (a shifted character, just after 9)", SDLK_COLON, kSdlOtherKey},
        {"{ (just after z)", '{', kSdlOtherKey},
        {"keypad =", SDLK_KP_EQUALS, kSdlOtherKey},
        {"Mute", SDLK_MUTE, kSdlOtherKey},
        {"unknown", SDLK_UNKNOWN, kSdlOtherKey},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run names every wrong key.
    for (const Case& c : cases) EXPECT_EQ(SdlVirtualKey(c.sdl), c.vk) << c.what;
}

}  // namespace
