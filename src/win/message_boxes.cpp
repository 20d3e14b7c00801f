#include "win/message_boxes.h"

#include <string>
#include <utility>

#include "platform/windows/wide_text.h"
#include "texts/texts.h"

namespace veltro::win {

namespace {

// The box's buttons say what the program's other buttons say, in Chinese, whatever the system's
// language: the box is renamed when it first becomes active, before it is shown.
thread_local HHOOK renaming = nullptr;

LRESULT CALLBACK RenameButtons(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = renaming;
    if (code == HCBT_ACTIVATE) {
        const auto box = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        GetClassNameW(box, className, 16);
        if (std::wstring(className) == L"#32770") {
            SetDlgItemTextW(box, IDYES, platform::Widen(texts::kYes).c_str());
            SetDlgItemTextW(box, IDNO, platform::Widen(texts::kNo).c_str());
            SetDlgItemTextW(box, IDOK, platform::Widen(texts::kOk).c_str());
            UnhookWindowsHookEx(hook);
            renaming = nullptr;
        }
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT kind) {
    const std::string& title = caption.empty() ? std::string(kApplicationName) : caption;
    if (!renaming) {
        renaming = SetWindowsHookExW(WH_CBT, &RenameButtons, nullptr, GetCurrentThreadId());
    }
    const int answer =
        MessageBoxW(owner, platform::Widen(text).c_str(), platform::Widen(title).c_str(), kind);
    if (renaming) UnhookWindowsHookEx(std::exchange(renaming, nullptr));
    return answer;
}

}  // namespace veltro::win
