/*
 * Runs the configuration dialog over a ConfigForm from a template loaded at run time.
 * RunConfigDialog passes a ConfigDialog from its stack as the init parameter, and Procedure stores
 * it in the window and routes button clicks to it. Start copies the form's texts, numbers and
 * options into the template's controls. It then creates one check box per band and moves the
 * controls below the bands down. On OK the controls are copied back into the form, whose Accept
 * returns either a refusal, shown while the dialog stays open, or an empty text that ends the
 * dialog with IDOK.
 */
#include "win/config_dialog.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "texts/texts.h"
#include "win/dialog_template.h"
#include "win/message_boxes.h"
#include "win/resource_ids.h"

namespace veltro::win {

namespace {

using platform::Narrow;
using platform::Widen;

// Where the first box of each column goes, in dialog units; every further box of a column goes
// kBandGap pixels (at 96 dots per inch) below the one above it.
constexpr RECT kFirstColumn{7, 7, 7 + 122, 7 + 10};
// The same size as the first column, placed to its right, in dialog units.
constexpr RECT kSecondColumn{136, 7, 136 + 122, 7 + 10};
// The gap in 96-dpi pixels; GapPixels scales it to the screen.
constexpr int kBandGap = 15;
// MakeRoomBelow moves these together, visible or not.
constexpr int kControlsBelowBands[] = {VELTRO_ID_TWELVE_HOUR, VELTRO_ID_FREQUENCY, IDOK, IDCANCEL};

class ConfigDialog {
  public:
    explicit ConfigDialog(ConfigForm& form) : form(form) {}

    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            // lParam is the ConfigDialog from RunConfigDialog; storing it lets later messages find
            // it. Messages that arrive before WM_INITDIALOG find null and return FALSE.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            reinterpret_cast<ConfigDialog*>(lParam)->Start(dialog);
            return TRUE;
        }
        auto* self = reinterpret_cast<ConfigDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
        // Only clicks are handled; other notifications get default handling.
        if (self && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == IDOK) self->Accept();
            if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }

  private:
    void Start(HWND window) {
        dialog = window;
        SetWindowTextW(dialog, Widen(form.Caption()).c_str());
        SetDlgItemTextW(dialog, IDOK, Widen(texts::kOk).c_str());
        SetDlgItemTextW(dialog, IDCANCEL, Widen(texts::kCancel).c_str());
        ShowNumber(VELTRO_ID_TIME_ZONE_LABEL, VELTRO_ID_TIME_ZONE_EDIT, form.TimeZone());
        ShowNumber(VELTRO_ID_DAY_START_LABEL, VELTRO_ID_DAY_START_EDIT, form.DayStart());
        ShowNumber(VELTRO_ID_DAY_END_LABEL, VELTRO_ID_DAY_END_EDIT, form.DayEnd());
        ShowOption(VELTRO_ID_TWELVE_HOUR, form.TwelveHour());
        ShowOption(VELTRO_ID_FREQUENCY, form.Frequency());
        // The band boxes come last, after the option boxes' visibility is set, because
        // MakeRoomBelow only uses visible controls to find the first top.
        MakeBandBoxes();
    }

    // The label and the edit are shown or hidden together; their texts are set either way.
    void ShowNumber(int labelId, int editId, const ConfigForm::NumberField& field) {
        SetDlgItemTextW(dialog, labelId, Widen(field.label).c_str());
        SetDlgItemTextW(dialog, editId, Widen(field.text).c_str());
        ShowWindow(GetDlgItem(dialog, labelId), field.visible ? SW_SHOW : SW_HIDE);
        ShowWindow(GetDlgItem(dialog, editId), field.visible ? SW_SHOW : SW_HIDE);
    }

    void ShowOption(int id, const ConfigForm::OptionBox& option) {
        SetDlgItemTextW(dialog, id, Widen(option.text).c_str());
        CheckDlgButton(dialog, id, option.checked ? BST_CHECKED : BST_UNCHECKED);
        ShowWindow(GetDlgItem(dialog, id), option.visible ? SW_SHOW : SW_HIDE);
    }

    RECT Pixels(RECT units) const {
        // MapDialogRect turns dialog units into pixels using the dialog's font.
        MapDialogRect(dialog, &units);
        return units;
    }

    int GapPixels() const {
        const HDC dc = GetDC(dialog);
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(dialog, dc);
        // At 144 dots per inch the gap is 15 * 144 / 96 = 22 pixels.
        return MulDiv(kBandGap, dpi, 96);
    }

    // The boxes come first in the tab order, column by column, as in the record.
    void MakeBandBoxes() {
        const RECT columns[] = {Pixels(kFirstColumn), Pixels(kSecondColumn)};
        const int gap = GapPixels();
        // Each new box gets the dialog's font; otherwise CreateWindowExW leaves it with the system
        // font.
        const auto font = static_cast<WPARAM>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        // previous chains the boxes in z-order, which sets the tab order. The first goes to the
        // top, so the boxes come before the template's controls.
        HWND previous = HWND_TOP;
        int bottom = 0;
        for (const ConfigForm::BandBox& band : form.Boxes()) {
            // Any column other than 0 goes to the second column.
            RECT place = columns[band.column == 0 ? 0 : 1];
            const int height = place.bottom - place.top;
            // Row r moves down r times height plus gap: with a height of 20 and a gap of 15, row 2
            // starts 70 pixels below row 0.
            OffsetRect(&place, 0, band.row * (height + gap));
            const HWND box =
                CreateWindowExW(0, L"BUTTON", Widen(band.label).c_str(),
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, place.left,
                                place.top, place.right - place.left, height, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(band.id)),
                                GetModuleHandleW(nullptr), nullptr);
            SendMessageW(box, WM_SETFONT, font, FALSE);
            SendMessageW(box, BM_SETCHECK, band.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            SetWindowPos(box, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            previous = box;
            // bottom ends as the lowest edge of any box, in client pixels.
            bottom = std::max<int>(bottom, place.bottom);
        }
        MakeRoomBelow(bottom + gap);
    }

    // The controls below the columns keep their distances to each other and move down together
    // until the first of them starts at top; the dialog grows by as much.
    void MakeRoomBelow(int top) {
        int firstTop = INT_MAX;
        for (const int id : kControlsBelowBands) {
            const HWND control = GetDlgItem(dialog, id);
            // Hidden controls do not set the first top, but they move with the visible ones.
            if (!IsWindowVisible(control)) continue;
            firstTop = std::min<int>(firstTop, PlaceOf(control).top);
        }
        const int shift = top - firstTop;
        // With no visible control, or controls already low enough, nothing moves.
        if (firstTop == INT_MAX || shift <= 0) return;
        for (const int id : kControlsBelowBands) {
            const HWND control = GetDlgItem(dialog, id);
            const RECT place = PlaceOf(control);
            SetWindowPos(control, nullptr, place.left, place.top + shift, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        RECT frame;
        GetWindowRect(dialog, &frame);
        // The window grows at its bottom by shift and keeps its position.
        SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left,
                     frame.bottom - frame.top + shift, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    RECT PlaceOf(HWND control) const {
        RECT place;
        GetWindowRect(control, &place);
        // Converts screen coordinates to the dialog's client coordinates, the space SetWindowPos
        // uses for child windows.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
        return place;
    }

    std::string Text(int id) const {
        const HWND control = GetDlgItem(dialog, id);
        // The extra character is room for the terminating null GetWindowTextW writes; resizing to
        // the copied count drops it.
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
        return Narrow(text);
    }

    bool Checked(int id) const { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

    void CopyIntoForm() {
        form.TimeZone().text = Text(VELTRO_ID_TIME_ZONE_EDIT);
        form.DayStart().text = Text(VELTRO_ID_DAY_START_EDIT);
        form.DayEnd().text = Text(VELTRO_ID_DAY_END_EDIT);
        form.TwelveHour().checked = Checked(VELTRO_ID_TWELVE_HOUR);
        form.Frequency().checked = Checked(VELTRO_ID_FREQUENCY);
        // Each band box is read back by the id it was created with.
        for (ConfigForm::BandBox& band : form.Boxes()) band.checked = Checked(band.id);
    }

    void Accept() {
        CopyIntoForm();
        const std::string refusal = form.Accept();
        // After a refusal, a warning box appears and the dialog stays open with the edited values.
        if (!refusal.empty()) {
            ShowBox(dialog, refusal, "", MB_OK | MB_ICONWARNING);
            return;
        }
        EndDialog(dialog, IDOK);
    }

    ConfigForm& form;
    HWND dialog = nullptr;
};

}  // namespace

bool RunConfigDialog(HWND owner, ConfigForm& form) {
    const std::vector<std::uint8_t> dialogTemplate = LoadDialogTemplate(VELTRO_DIALOG_CONFIG);
    if (dialogTemplate.empty()) return false;
    // The object lives on this stack frame for the whole modal loop, since DialogBoxIndirectParamW
    // returns only when the dialog has ended.
    ConfigDialog dialog(form);
    // True only when the dialog ended with IDOK; Cancel or a failure to create the dialog gives
    // false.
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
                                   owner, &ConfigDialog::Procedure,
                                   reinterpret_cast<LPARAM>(&dialog)) == IDOK;
}

}  // namespace veltro::win
