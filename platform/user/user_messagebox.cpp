// MessageBoxA: the text and caption leave the layer's code page at the host's
// edge, and every box is remembered for tests.
#include <string>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/kernel/kernel_text.h"
#include "platform/desktop/platform_knobs.h"
#include "platform/win32/win32_user.h"
#include "platform/user/user_layer.h"

namespace {

std::vector<std::string>& Shown() {
    static std::vector<std::string> boxes;
    return boxes;
}

}  // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT style) {
    // A null caption is "Error", as on Windows; a null text is empty.
    std::string utf8Text = TextCp932ToUtf8Shown(text ? text : "");
    std::string utf8Caption = TextCp932ToUtf8Shown(caption ? caption : "Error");
    Shown().push_back("[" + utf8Caption + "] " + utf8Text);
    return HostCurrent()->messageBox(utf8Text.c_str(), utf8Caption.c_str(), style);
}

const std::vector<std::string>& PlatformMessageBoxes(void) { return Shown(); }
void PlatformClearMessageBoxes(void) { Shown().clear(); }
void UserMessageBoxReset(void) { Shown().clear(); }
