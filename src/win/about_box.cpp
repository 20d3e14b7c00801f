/*
 * Shows the modal about box from a dialog template loaded at run time. It fills the caption, the
 * text line and the OK button from the program's texts when the dialog starts, and closes on OK or
 * Cancel.
 */
#include "win/about_box.h"

#include <vector>

#include "platform/windows/wide_text.h"
#include "texts/texts.h"
#include "win/dialog_template.h"
#include "win/resource_ids.h"

namespace veltro::win {

namespace {

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetWindowTextW(dialog, platform::Widen(texts::kAboutCaption).c_str());
        SetDlgItemTextW(dialog, VELTRO_ID_ABOUT_LINE, platform::Widen(texts::kAboutLine).c_str());
        SetDlgItemTextW(dialog, IDOK, platform::Widen(texts::kOk).c_str());
        return TRUE;
    }
    // Cancel also comes from Esc and the close box; either one ends the dialog with that id as its
    // result.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void ShowAboutBox(HWND owner) {
    const std::vector<std::uint8_t> dialogTemplate = LoadDialogTemplate(VELTRO_DIALOG_ABOUT);
    // Without a template, nothing is shown.
    if (dialogTemplate.empty()) return;
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                            reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), owner,
                            &Procedure, 0);
}

}  // namespace veltro::win
