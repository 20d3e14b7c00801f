/*
 * Carries out the view's requests with system calls: boxes through ShowBox, with an icon style
 * mapped from MessageIcon; folders through the shell; files through the open dialog; settings
 * through the configuration dialog. Each of these is owned by the window that the owner function
 * returns at the moment of the call.
 */
#include "win/win_dialog_view.h"

#include <commdlg.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "win/config_dialog.h"
#include "win/message_boxes.h"

namespace veltro::win {

namespace {

UINT IconStyle(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return MB_ICONERROR;
        case MessageIcon::Information:
            return MB_ICONINFORMATION;
        case MessageIcon::Question:
            return MB_ICONQUESTION;
        case MessageIcon::None:
            break;
    }
    // MessageIcon::None, and any value outside the enum, gives 0, so the box shows no icon.
    return 0;
}

}  // namespace

// "Updates|*.bin" becomes Updates, *.bin, each followed by a zero, then the two appended zeros.
std::wstring SystemFileFilter(const std::string& filter) {
    std::wstring wide = platform::Widen(filter);
    for (wchar_t& c : wide) {
        if (c == L'|') c = L'\0';
    }
    // Ends in two zeros whatever the text ended in.
    wide.append(2, L'\0');
    return wide;
}

void WinDialogView::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    ShowBox(owner(), text, caption, MB_OK | IconStyle(icon));
}

bool WinDialogView::AskYesNo(const std::string& text, const std::string& caption) {
    return ShowBox(owner(), text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WinDialogView::OpenFolder(const std::string& path) {
    ShellExecuteW(owner(), L"open", platform::Widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::optional<std::string> WinDialogView::ChooseFile(const std::string& filter,
                                                     const std::string& defaultExtension) {
    const std::wstring systemFilter = SystemFileFilter(filter);
    const std::wstring extension = platform::Widen(defaultExtension);
    // 32768 zeroed wide characters leave room for long paths and start the dialog with no name
    // filled in.
    std::vector<wchar_t> name(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner();
    dialog.lpstrFilter = systemFilter.c_str();
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
    // A cancelled dialog and a failed one both give nullopt.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    return platform::Narrow(name.data());
}

bool WinDialogView::RunConfigDialog(ConfigForm& form) {
    return win::RunConfigDialog(owner(), form);
}

}  // namespace veltro::win
