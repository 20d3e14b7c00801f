/*
 * Hosts the controller in a modeless dialog built from the program's template: Win32 messages
 * become controller calls, and the controller's WindowModel is written back into the controls by
 * Render. Procedure finds the MainWindow through DWLP_USER, set at WM_INITDIALOG from the pointer
 * Create passes. Create comes before Start, and closing takes two steps: Close hides the window
 * and cuts the host off from the controller, then the posted kFinish lets Finish close the
 * controller once and destroys the window, whose WM_DESTROY ends the message loop.
 */
#include "win/main_window.h"

#include <commctrl.h>
#include <dbt.h>
#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "platform/network_environment.h"
#include "platform/windows/wide_text.h"
#include "texts/texts.h"
#include "win/about_box.h"
#include "win/device_broadcast.h"
#include "win/dialog_template.h"
#include "win/grey_icon.h"
#include "win/hover_icon.h"
#include "win/resource_ids.h"

namespace veltro::win {

namespace {

using platform::Narrow;
using platform::Widen;

// Posted by Close so the closing sequence runs on a later turn of the loop.
constexpr UINT kFinish = WM_APP + 10;
constexpr UINT kAboutCommand = VELTRO_COMMAND_ABOUT;
constexpr UINT kFirstEntryCommand = VELTRO_COMMAND_FIRST_ENTRY;
constexpr UINT kEntryCommandStep = VELTRO_COMMAND_ENTRY_STEP;

struct ButtonIcon {
    int control;
    int icon;
};
constexpr ButtonIcon kButtonIcons[] = {{VELTRO_ID_OPEN, VELTRO_ICON_OPEN},
                                       {VELTRO_ID_CLOSE, VELTRO_ICON_CLOSE},
                                       {VELTRO_ID_CONFIGURE, VELTRO_ICON_CONFIGURE},
                                       {VELTRO_ID_UPDATE, VELTRO_ICON_UPDATE}};

HICON LoadIconSized(int id, int side) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                         IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
}

void SetText(HWND control, const std::string& text) {
    SetWindowTextW(control, Widen(text).c_str());
}

}  // namespace

MainWindow::MainWindow(HidBackend& backend, DiskSystem& disks)
    : view([this] { return window; }, [this](const WindowModel& model) { Render(model); }),
      deviceOwner(backend, platform::HidWaitMsFromEnvironment()),
      controller(std::make_unique<Controller>(host, view, disks, deviceOwner)) {
    host.SetClient(controller.get());
}

MainWindow::~MainWindow() {
    // Does nothing when the window already closed through kFinish.
    Finish();
    // The host is cut off before the controller is freed; the window goes before the icons and
    // banner it shows.
    host.SetClient(nullptr);
    controller.reset();
    if (window) DestroyWindow(window);
    for (const HICON icon : icons) DestroyIcon(icon);
    if (banner) DeleteObject(banner);
}

bool MainWindow::Create(bool follow) {
    followDevices = follow;
    // The dialog's class is the system's dialog class under the window's own name.
    WNDCLASSEXW dialogClass{};
    dialogClass.cbSize = sizeof dialogClass;
    if (GetClassInfoExW(nullptr, MAKEINTRESOURCEW(0x8002), &dialogClass)) {
        dialogClass.hInstance = GetModuleHandleW(nullptr);
        dialogClass.lpszClassName = L"" VELTRO_MAIN_CLASS;
        dialogClass.hIcon = LoadIconSized(VELTRO_ICON_MAIN, GetSystemMetrics(SM_CXICON));
        icons.push_back(dialogClass.hIcon);
        RegisterClassExW(&dialogClass);
    }
    const std::vector<std::uint8_t> dialogTemplate = LoadDialogTemplate(VELTRO_DIALOG_MAIN);
    if (dialogTemplate.empty()) return false;
    // this reaches Procedure as the WM_INITDIALOG lParam, so Prepare runs inside this call.
    window = CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
        nullptr, &MainWindow::Procedure, reinterpret_cast<LPARAM>(this));
    return window != nullptr;
}

void MainWindow::Start() {
    SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(VELTRO_ID_UPDATE)), TRUE);
    controller->Start();
    // Without a device the update button starts disabled; the focus goes to it once it is
    // enabled, unless the user has put it elsewhere meanwhile.
    if (!IsWindowEnabled(Control(VELTRO_ID_UPDATE))) focusAwaitsUpdate = GetFocus();
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
}

void MainWindow::ChooseFile(const std::string& path) {
    // A file from the command line or from a second start is ignored while closing or updating; an
    // empty path means none was given.
    if (closing || Updating() || path.empty()) return;
    controller->ChooseFile(path);
}

void MainWindow::PostDeviceEvent(const DeviceEvent& event) {
    // The event is copied into the task, and closing is checked when the task runs, as Close may
    // come between posting and running.
    host.PostTask([this, event] {
        if (!closing) controller->DeviceChanged(event);
    });
}

void MainWindow::AddMenuEntry(const std::string& text, std::function<void()> chosen) {
    menuEntries.push_back({text, std::move(chosen)});
    // Entries added before the window exists are kept for SystemCommand but get no menu item here.
    if (!window) return;
    const HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) return;
    if (menuEntries.size() == 1) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Entry n gets kFirstEntryCommand + n * kEntryCommandStep, which SystemCommand divides back:
    // the third entry, n = 2, maps to index 2.
    const UINT command =
        kFirstEntryCommand + kEntryCommandStep * static_cast<UINT>(menuEntries.size() - 1);
    AppendMenuW(menu, MF_STRING, command, Widen(text).c_str());
}

bool MainWindow::HandleDialogMessage(MSG& message) {
    if (!window || (message.hwnd != window && !IsChild(window, message.hwnd))) return false;
    const bool key =
        message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_CHAR;
    // Swallowed while updating so IsDialogMessage neither clicks the focused button nor sends IDOK
    // or IDCANCEL.
    if (key && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE) && Updating()) {
        return true;
    }
    return IsDialogMessageW(window, &message) != FALSE;
}

bool MainWindow::Updating() const {
    return controller && controller->State().activity == Activity::Updating;
}

INT_PTR CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_INITDIALOG find no pointer in DWLP_USER and get FALSE.
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<MainWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window = window;
        self->Prepare();
        return FALSE;  // the focus is given in Start
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->Respond(message, wParam, lParam) : FALSE;
}

INT_PTR MainWindow::Respond(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) Command(LOWORD(wParam));
            return TRUE;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are the system's own, so entry ids need them clear to
            // match; ids from 0xF000 up are system commands left to default handling, and 0 is the
            // version entry.
            if ((wParam & 0xFFF0) < 0xF000 && (wParam & 0xFFF0) != 0) {
                SystemCommand(wParam & 0xFFF0);
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            // The close box asks first while an update writes, as the close button does.
            if (UserMayClose()) Close();
            return TRUE;
        case WM_DEVICECHANGE:
            if (const auto event =
                    DeviceEventFrom(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam))) {
                if (!closing) controller->DeviceChanged(*event);
            }
            // A dialog answers WM_DEVICECHANGE through DWLP_MSGRESULT; TRUE grants any query the
            // broadcast carries.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_DROPFILES:
            DropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_COPYDATA:
            SetWindowLongPtrW(window, DWLP_MSGRESULT,
                              HandFile(*reinterpret_cast<const COPYDATASTRUCT*>(lParam)));
            return TRUE;
        case kFinish:
            // DestroyWindow leads to WM_DESTROY, whose quit message ends the caller's message
            // loop.
            Finish();
            DestroyWindow(window);
            return TRUE;
        case WM_ENDSESSION:
            // Windows ends the session: the device is let go as at any closing.
            if (wParam) Finish();
            return TRUE;
        case WM_DESTROY:
            if (hidNotices) UnregisterDeviceNotification(hidNotices);
            hidNotices = nullptr;
            // Nulled so the destructor does not destroy the window again and Render stops writing.
            window = nullptr;
            PostQuitMessage(0);
            return TRUE;
        default:
            return FALSE;
    }
}

// The start-up of the window itself: its icons, its system menu, the banner and the buttons'
// icons, the device notices.
void MainWindow::Prepare() {
    const HICON big = LoadIconSized(VELTRO_ICON_MAIN, GetSystemMetrics(SM_CXICON));
    const HICON small = LoadIconSized(VELTRO_ICON_MAIN, GetSystemMetrics(SM_CXSMICON));
    icons.insert(icons.end(), {big, small});
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    PrepareSystemMenu();
    PrepareImages();
    // Registered only when Create was told to follow devices; the handle is unregistered at
    // WM_DESTROY.
    if (followDevices) hidNotices = RegisterHidNotifications(window);
}

void MainWindow::PrepareSystemMenu() {
    const HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) return;
    // The version entry is information only: choosing it does nothing.
    const std::string entry = Controller::SystemMenuText();
    // Id 0 keeps the version entry out of SystemCommand, since Respond never passes 0 on.
    if (!entry.empty()) InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 0, Widen(entry).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kAboutCommand, Widen(texts::kAboutCaption).c_str());
}

void MainWindow::PrepareImages() {
    banner = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr),
                                             MAKEINTRESOURCEW(VELTRO_BITMAP_BANNER), IMAGE_BITMAP,
                                             0, 0, LR_CREATEDIBSECTION));
    SendDlgItemMessageW(window, VELTRO_ID_BANNER, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(banner));
    for (const ButtonIcon& entry : kButtonIcons) {
        RECT place;
        GetClientRect(Control(entry.control), &place);
        // The side is the button's client height less 12, at most 32: a client 40 high gives 28,
        // one 18 high gives 6 and falls back to 16.
        const int side = std::min<int>(32, place.bottom - place.top - 12);
        const HICON icon = LoadIconSized(entry.icon, side > 8 ? side : 16);
        icons.push_back(icon);
        SendDlgItemMessageW(window, entry.control, BM_SETIMAGE, IMAGE_ICON,
                            reinterpret_cast<LPARAM>(icon));
        // "打开" shows its icon in grey until the mouse comes over it.
        if (entry.control != VELTRO_ID_OPEN) continue;
        // When no grey copy can be made the open button keeps its colour icon without the hover
        // swap.
        if (const HICON grey = GreyCopy(icon)) {
            icons.push_back(grey);
            SetHoverIcons(Control(entry.control), icon, grey);
        }
    }
}

void MainWindow::Command(int id) {
    if (closing) return;
    switch (id) {
        case VELTRO_ID_OPEN:
            controller->OpenFile();
            break;
        case VELTRO_ID_UPDATE:
            controller->StartUpdate();
            break;
        case VELTRO_ID_CONFIGURE:
            controller->Configure();
            break;
        case VELTRO_ID_CLOSE:
            if (UserMayClose()) Close();
            break;
        case IDOK:      // Enter where no button has the focus
        case IDCANCEL:  // Escape
            // A key too easily struck to stop an update with.
            if (!Updating()) Close();
            break;
        default:
            break;
    }
}

void MainWindow::SystemCommand(WPARAM command) {
    if (command == kAboutCommand) return ShowAboutBox(window);
    if (command < kFirstEntryCommand) return;
    // Only ids at or above the first entry get here; an index past the list or an entry without a
    // callback does nothing.
    const std::size_t index = (command - kFirstEntryCommand) / kEntryCommandStep;
    if (index < menuEntries.size() && menuEntries[index].chosen) menuEntries[index].chosen();
}

void MainWindow::DropFiles(HDROP drop) {
    // Only the first file counts; a drop during an update is ignored.
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    // length counts no terminator, so one more unit is given and the string is cut back to what
    // was copied.
    std::wstring path(length + 1, L'\0');
    if (length > 0) path.resize(DragQueryFileW(drop, 0, path.data(), length + 1));
    // The drop handle is freed on every path, including the ignored ones.
    DragFinish(drop);
    if (closing || length == 0) return;
    controller->FilesDropped({Narrow(path)});
}

bool MainWindow::HandFile(const COPYDATASTRUCT& data) {
    if (data.dwData != kHandedFile || !data.lpData) return false;
    // The sender's bytes are taken as cbData counts them, with no terminator needed; true goes
    // back to the sender as the WM_COPYDATA reply.
    ChooseFile(std::string(static_cast<const char*>(data.lpData), data.cbData));
    return true;
}

bool MainWindow::UserMayClose() {
    // Only an update in progress needs the user's yes, and once closing the question is not asked
    // again.
    if (closing || !Updating()) return true;
    return view.AskYesNo(texts::kStopUpdateQuestion, texts::kAppTitle);
}

// The window goes at once. The closing sequence may wait for the device, so it runs on the next
// turn of the loop, once the window is hidden; until then nothing reaches the controller.
void MainWindow::Close() {
    if (closing) return;
    closing = true;
    // From here host tasks no longer reach the controller, and Command, ChooseFile and device
    // events check closing.
    host.SetClient(nullptr);
    ShowWindow(window, SW_HIDE);
    PostMessageW(window, kFinish, 0, 0);
}

void MainWindow::Finish() {
    // Runs once, whichever of kFinish, WM_ENDSESSION or the destructor comes first.
    if (finished) return;
    finished = true;
    controller->Close();
}

void MainWindow::SetEnabled(int id, bool enable) {
    const HWND control = Control(id);
    // Nothing to do when the control is already in the asked state, which leaves the focus alone.
    if ((IsWindowEnabled(control) != FALSE) == enable) return;
    const HWND focus = GetFocus();
    EnableWindow(control, enable);
    // A disabled control cannot keep the focus, so it goes to the dialog.
    if (!enable && focus == control) SetFocus(window);
    // Update takes the focus on being enabled only when the focus is nowhere, on the dialog
    // itself, or still on what Start recorded; focusAwaitsUpdate is cleared only when that last
    // test is reached.
    if (enable && id == VELTRO_ID_UPDATE &&
        (!focus || focus == window || focus == std::exchange(focusAwaitsUpdate, nullptr))) {
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    }
}

void MainWindow::Render(const WindowModel& model) {
    if (!window) return;
    if (model.caption != shown.caption) SetText(window, model.caption);
    // Until started, the controls keep the template's texts and states; only the caption and the
    // bar are written.
    if (model.started) {
        // Only what changed is written again: a control that gets its text anew repaints.
        const auto text = [this](int id, const std::string& now, const std::string& before) {
            // The first started render writes every text, since shown.started is still false.
            if (!shown.started || now != before) SetText(Control(id), now);
        };
        text(VELTRO_ID_GROUP_FILE, model.fileGroup, shown.fileGroup);
        text(VELTRO_ID_GROUP_PROGRESS, model.progressGroup, shown.progressGroup);
        text(VELTRO_ID_OPEN, model.openText, shown.openText);
        text(VELTRO_ID_CLOSE, model.closeText, shown.closeText);
        text(VELTRO_ID_CONFIGURE, model.configureText, shown.configureText);
        text(VELTRO_ID_UPDATE, model.updateText, shown.updateText);
        text(VELTRO_ID_STATUS_LINE, model.statusLine, shown.statusLine);
        SetEnabled(VELTRO_ID_CONFIGURE, model.configureEnabled);
        SetEnabled(VELTRO_ID_UPDATE, model.updateEnabled);
        SetEnabled(VELTRO_ID_OPEN, model.openEnabled);
    }
    const HWND bar = Control(VELTRO_ID_PROGRESS);
    // Range and position are sent on every render, changed or not.
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(model.bar.range));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(model.bar.position), 0);
    if (model.bar.text != shown.bar.text) SetText(bar, model.bar.text);
    // shown becomes the baseline the next render compares against.
    shown = model;
}

}  // namespace veltro::win
