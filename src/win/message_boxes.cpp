#include "win/message_boxes.h"

#include "platform/windows/wide_text.h"

namespace veltro::win {

int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT kind) {
    const std::string& title = caption.empty() ? std::string(kApplicationName) : caption;
    return MessageBoxW(owner, platform::Widen(text).c_str(), platform::Widen(title).c_str(), kind);
}

}  // namespace veltro::win
