/*
 * Checks the Windows window-side helpers against input built by hand. Device-change notices, laid
 * out in memory as the system sends them, are turned into controller events. Extended dialog
 * templates written byte by byte get their font face replaced, and the system then creates them so
 * the face and label can be read back. A one-row icon is greyed and its pixels are read back. The
 * file-filter and command-line parsers are fed tables of cases, each row run under SCOPED_TRACE so
 * a failure names it.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <dbt.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"
#include "win/device_broadcast.h"
#include "win/dialog_template.h"
#include "win/grey_icon.h"
#include "win/start_options.h"
#include "win/win_dialog_view.h"

namespace veltro::test {
namespace {

using win::DeviceEventFrom;

// ---- Device notices --------------------------------------------------------------------------

constexpr GUID kHidClass{
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr GUID kUsbDeviceClass{
    0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};

// A device interface notice as the system lays it out: the name runs on past the structure.
std::vector<std::uint8_t> InterfaceNotice(const GUID& guid, const std::wstring& name) {
    // The structure already holds one wide character of dbcc_name, so adding name.size()
    // characters leaves room for the terminating zero that the memcpy below copies. The vector
    // starts zeroed, so every field not set here is zero.
    std::vector<std::uint8_t> bytes(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) +
                                    name.size() * sizeof(wchar_t));
    auto* notice = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    notice->dbcc_size = static_cast<DWORD>(bytes.size());
    notice->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    notice->dbcc_classguid = guid;
    std::memcpy(notice->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return bytes;
}

// Sized to the whole structure of the given type, so a reader of that type stays inside the
// buffer; only the header is filled and the rest stays zero.
std::vector<std::uint8_t> HeaderNotice(DWORD type, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    auto* notice = reinterpret_cast<DEV_BROADCAST_HDR*>(bytes.data());
    notice->dbch_size = static_cast<DWORD>(size);
    notice->dbch_devicetype = type;
    return bytes;
}

// Its upper-case letters come back lowered in the event's path, and VID_0416 and PID_B500 are
// expected to be read as 0x0416 and 0xB500.
const std::wstring kDevicePath =
    L"\\\\?\\HID#VID_0416&PID_B500#7&1A2B3C&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(DeviceNotice, BecomesTheControllersEvent) {
    struct Case {
        const char* name;
        WPARAM change;
        std::vector<std::uint8_t> notice;
        bool event;
        bool arrival;
        DeviceSubsystem subsystem;
        std::string path;
        std::uint16_t vendor, product;
    };
    const std::string lowered =
        "\\\\?\\hid#vid_0416&pid_b500#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    // HID interface notices give an event with the lowered path and the IDs read from VID_ and
    // PID_, which are zero when the name ends before them, as in VID_04. Volumes give a Block
    // event with no path. Any other interface class, a port, or a change other than arrival or
    // completed removal gives none.
    const Case cases[] = {
        {"the device plugged", DBT_DEVICEARRIVAL, InterfaceNotice(kHidClass, kDevicePath), true,
         true, DeviceSubsystem::Hidraw, lowered, 0x0416, 0xB500},
        {"the device pulled", DBT_DEVICEREMOVECOMPLETE, InterfaceNotice(kHidClass, kDevicePath),
         true, false, DeviceSubsystem::Hidraw, lowered, 0x0416, 0xB500},
        {"another HID device", DBT_DEVICEARRIVAL,
         InterfaceNotice(kHidClass, L"\\\\?\\HID#VID_046D&PID_C52B&MI_00#8&2&0&0000#{x}"), true,
         true, DeviceSubsystem::Hidraw, "\\\\?\\hid#vid_046d&pid_c52b&mi_00#8&2&0&0000#{x}", 0x046D,
         0xC52B},
        {"a name without IDs", DBT_DEVICEARRIVAL, InterfaceNotice(kHidClass, L"\\\\?\\HID#VID_04"),
         true, true, DeviceSubsystem::Hidraw, "\\\\?\\hid#vid_04", 0, 0},
        {"a volume mounted", DBT_DEVICEARRIVAL,
         HeaderNotice(DBT_DEVTYP_VOLUME, sizeof(DEV_BROADCAST_VOLUME)), true, true,
         DeviceSubsystem::Block, "", 0, 0},
        {"a volume gone", DBT_DEVICEREMOVECOMPLETE,
         HeaderNotice(DBT_DEVTYP_VOLUME, sizeof(DEV_BROADCAST_VOLUME)), true, false,
         DeviceSubsystem::Block, "", 0, 0},
        {"another interface class", DBT_DEVICEARRIVAL,
         InterfaceNotice(kUsbDeviceClass, kDevicePath), false, false, DeviceSubsystem::Other, "", 0,
         0},
        {"a port", DBT_DEVICEARRIVAL, HeaderNotice(DBT_DEVTYP_PORT, sizeof(DEV_BROADCAST_PORT_W)),
         false, false, DeviceSubsystem::Other, "", 0, 0},
        {"a removal asked for", DBT_DEVICEQUERYREMOVE, InterfaceNotice(kHidClass, kDevicePath),
         false, false, DeviceSubsystem::Other, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event =
            DeviceEventFrom(c.change, reinterpret_cast<const DEV_BROADCAST_HDR*>(c.notice.data()));
        ASSERT_EQ(event.has_value(), c.event);
        if (!event) continue;
        EXPECT_EQ(event->arrival, c.arrival);
        EXPECT_EQ(event->subsystem, c.subsystem);
        EXPECT_EQ(event->path, c.path);
        EXPECT_EQ(event->vendorId, c.vendor);
        EXPECT_EQ(event->productId, c.product);
    }
    // The tree changed somewhere: the system names nothing.
    EXPECT_FALSE(DeviceEventFrom(DBT_DEVNODES_CHANGED, nullptr).has_value());
}

// ---- Dialog templates ---------------------------------------------------------------------------

class TemplateWriter {
  public:
    // Little-endian, low byte first, as Windows reads the template; Dword writes its low word
    // first, so 0x00010002 becomes the bytes 02 00 01 00.
    void Word(std::uint16_t word) {
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    void Dword(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    // UTF-16 units followed by a zero word, the form every string takes in a template; wchar_t is
    // 16 bits on Windows, so each character is one word.
    void String(const std::wstring& text) {
        for (const wchar_t c : text) Word(static_cast<std::uint16_t>(c));
        Word(0);
    }
    // Pads with zero bytes to the next multiple of four, where each control's entry in an extended
    // template must begin.
    void Align() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    std::vector<std::uint8_t> bytes;
};

constexpr int kLabelId = 42;

// A dialog with a font and one static text, as the resource compiler lays an extended template.
std::vector<std::uint8_t> DialogTemplate(const std::wstring& face, DWORD style) {
    TemplateWriter w;
    // Version 1 followed by the signature 0xFFFF marks an extended template; the signature sits in
    // bytes 2 and 3, which the refusal test clears.
    w.Word(1);
    w.Word(0xFFFF);
    w.Dword(0);  // help
    w.Dword(0);  // extended style
    w.Dword(style);
    w.Word(1);  // one control
    // The dialog's x, y, width and height in dialog units.
    for (const std::uint16_t n : {0, 0, 100, 40}) w.Word(n);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.String(L"标题");
    // The font block exists only with DS_SETFONT. The face starts at byte 42, after the 30-byte
    // fixed header, the 6-byte title and the size, weight and italic words. With the 15-character
    // face it ends at 74 and needs 2 bytes of padding; SimSun ends at 56 and needs none, so
    // replacing the face moves the control.
    if (style & DS_SETFONT) {
        w.Word(9);
        w.Word(400);
        w.Word(0x8600);  // not italic, character set 134
        w.String(face);
    }
    w.Align();
    w.Dword(0);  // help
    w.Dword(0);  // extended style
    w.Dword(WS_CHILD | WS_VISIBLE);
    for (const std::uint16_t n : {5, 5, 60, 10}) w.Word(n);
    // In an extended template the control ID is a DWORD; it is the ID GetDlgItemTextW later finds
    // the label by.
    w.Dword(kLabelId);
    // 0xFFFF followed by a word names a predefined class by number instead of by a string.
    w.Word(0xFFFF);
    w.Word(0x0082);  // static
    w.String(L"文字");
    // Count of creation-data bytes; zero means nothing follows, and this is the last control.
    w.Word(0);  // no creation data
    return w.bytes;
}

INT_PTR CALLBACK NoHandling(HWND, UINT message, WPARAM, LPARAM) {
    // Returning TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for every
    // other message leaves it to the default dialog handling.
    return message == WM_INITDIALOG;
}

// The template as the system reads it: the dialog, its font's face and its control's text.
struct Made {
    bool made = false;
    std::wstring face;
    std::wstring label;
};

Made MakeDialog(const std::vector<std::uint8_t>& dialogTemplate) {
    Made made;
    // No owner and no parameter: the dialog is modeless and built from the bytes as given, so a
    // template the system rejects leaves made false.
    const HWND dialog = CreateDialogIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()),
        nullptr, &NoHandling, 0);
    if (!dialog) return made;
    made.made = true;
    LOGFONTW font{};
    // WM_GETFONT gives the font the system made from the template's font block; the face is read
    // from it and stays empty when there is no font.
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (handle && GetObjectW(handle, sizeof font, &font)) made.face = font.lfFaceName;
    wchar_t text[64] = {};
    // Read before DestroyWindow, which destroys the control along with the dialog.
    GetDlgItemTextW(dialog, kLabelId, text, 64);
    made.label = text;
    DestroyWindow(dialog);
    return made;
}

TEST(DialogTemplate, TakesAnotherFaceAndKeepsItsControls) {
    // Faces shorter and longer than the template's, and one that ends on another alignment.
    for (const std::wstring face : {L"SimSun", L"A face with a rather long name", L"ABC"}) {
        SCOPED_TRACE(platform::Narrow(face));
        const auto original = DialogTemplate(L"Microsoft YaHei", DS_SETFONT | WS_POPUP);
        // The original has the same face every time and only the replacement changes, so each row
        // checks that the control after the font block is still found and read.
        const auto replaced = win::WithFontFace(original, face);
        ASSERT_FALSE(replaced.empty());
        const Made made = MakeDialog(replaced);
        ASSERT_TRUE(made.made);
        EXPECT_EQ(made.label, L"文字");
        // The system maps a face it lacks to one it has; one it has it keeps.
        if (!win::FirstInstalledFace(std::vector<std::wstring_view>{face}).empty()) {
            EXPECT_EQ(made.face, face);
        }
    }
}

TEST(DialogTemplate, RefusesWhatIsNotAnExtendedTemplateWithAFont) {
    const auto good = DialogTemplate(L"Microsoft YaHei", DS_SETFONT | WS_POPUP);
    // A template without DS_SETFONT has no face to replace and is refused.
    EXPECT_TRUE(win::WithFontFace(DialogTemplate(L"", WS_POPUP), L"SimSun").empty());
    // Prefixes of the good template: 0 bytes; 10, inside the fixed header; 30, just before the
    // title; and 40, after the font weight but before the face.
    for (std::size_t cut : {0u, 10u, 30u, 40u}) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(win::WithFontFace(std::span(good.data(), cut), L"SimSun").empty());
    }
    auto plain = good;
    // Byte 2 is the low byte of the 0xFFFF signature; zeroing it leaves 0xFF00.
    plain[2] = 0;  // no extended template's signature
    EXPECT_TRUE(win::WithFontFace(plain, L"SimSun").empty());
}

// ---- The grey icon -----------------------------------------------------------------------------

struct Pixel {
    // Fields in the byte order of a 32-bit DIB pixel (blue, green, red, then alpha), so {0, 0,
    // 255, 255} is opaque red.
    std::uint8_t blue, green, red, alpha;
    bool operator==(const Pixel&) const = default;
};

HICON IconOf(const std::vector<Pixel>& pixels) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = static_cast<LONG>(pixels.size());
    // A negative height makes the bitmap top-down; with a single row, the width is the pixel
    // count.
    format.bmiHeader.biHeight = -1;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP colour = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(Pixel));
    // CreateIconIndirect needs a mask bitmap as well as the colour one; this mask's contents are
    // not set here.
    const HBITMAP mask = CreateBitmap(static_cast<int>(pixels.size()), 1, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    const HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they are deleted at once and the icon is the only
    // handle the caller must free.
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

std::vector<Pixel> PixelsOf(HICON icon, std::size_t count) {
    ICONINFO info{};
    std::vector<Pixel> pixels(count);
    // GetIconInfo hands back copies of the icon's bitmaps, which the caller must delete, as done
    // below. On failure an empty vector is returned, which never equals a non-empty expectation.
    if (!GetIconInfo(icon, &info)) return {};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = static_cast<LONG>(count);
    format.bmiHeader.biHeight = -1;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    const HDC screen = GetDC(nullptr);
    // Converts the colour bitmap into the same one-row, top-down, 32-bit layout the icon was built
    // from, so pixels compare field by field.
    GetDIBits(screen, info.hbmColor, 0, 1, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

TEST(GreyIcon, KeepsBrightnessAndTransparency) {
    // Red, green, blue, white and a half-transparent orange.
    const std::vector<Pixel> colours = {{0, 0, 255, 255},
                                        {0, 255, 0, 255},
                                        {255, 0, 0, 255},
                                        {255, 255, 255, 255},
                                        {0, 128, 255, 128}};
    // These fit weights of about 0.299, 0.587 and 0.114 for red, green and blue: pure red gives
    // 76, pure green 150 and pure blue 29. The orange, with red 255 and green 128, gives 76 + 75 =
    // 151, and its alpha of 128 is kept.
    const std::vector<Pixel> greys = {{76, 76, 76, 255},
                                      {150, 150, 150, 255},
                                      {29, 29, 29, 255},
                                      {255, 255, 255, 255},
                                      {151, 151, 151, 128}};
    const HICON icon = IconOf(colours);
    ASSERT_NE(icon, nullptr);
    const HICON grey = win::GreyCopy(icon);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(PixelsOf(grey, colours.size()), greys);
    // The original keeps its colours.
    EXPECT_EQ(PixelsOf(icon, colours.size()), colours);
    DestroyIcon(grey);
    DestroyIcon(icon);
    // A null icon gives a null copy rather than a failure.
    EXPECT_EQ(win::GreyCopy(nullptr), nullptr);
}

// ---- The file dialog's filter and the command line ---------------------------------------------

TEST(FileFilter, EachBarBecomesAZeroAndTwoEndIt) {
    using namespace std::string_literals;
    // The five bars become five zeros, including the two at the end, and two more zeros end the
    // list, so the result ends in four. The s suffix keeps the embedded zeros in the compared
    // string.
    EXPECT_EQ(win::SystemFileFilter("Update File(*.vup)|*.vup|All File(*.*)|*.*||"),
              L"Update File(*.vup)\0*.vup\0All File(*.*)\0*.*\0\0\0\0"s);
    // One bar gives one zero, then the two ending zeros follow; the Chinese text comes through as
    // UTF-16.
    EXPECT_EQ(win::SystemFileFilter("升级文件|*.vup"), L"升级文件\0*.vup\0\0"s);
}

TEST(StartOptions, ReadsTheCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
        bool simulate;
        std::string simDir;
        std::string file;
    };
    // --sim-dir implies simulation and takes its folder either as the next argument or after '=',
    // and the option may come before or after the file. A missing or empty folder, an unknown
    // option or a second file is refused.
    const Case cases[] = {
        {{"veltro"}, true, false, "", ""},
        {{"veltro", "更新.vup"}, true, false, "", "更新.vup"},
        {{"veltro", "--simulate"}, true, true, "", ""},
        {{"veltro", "--sim-dir", "C:\\设备", "a.vup"}, true, true, "C:\\设备", "a.vup"},
        {{"veltro", "a.vup", "--sim-dir=D:\\x"}, true, true, "D:\\x", "a.vup"},
        {{"veltro", "--sim-dir"}, false, false, "", ""},
        {{"veltro", "--sim-dir="}, false, false, "", ""},
        {{"veltro", "--fast"}, false, false, "", ""},
        {{"veltro", "a.vup", "b.vup"}, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::string error;
        const auto options = win::ParseStartOptions(c.arguments, &error);
        ASSERT_EQ(options.has_value(), c.accepted);
        if (!options) {
            // Every refusal carries a message.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options->simulate, c.simulate);
        EXPECT_EQ(options->simDir, c.simDir);
        EXPECT_EQ(options->file, c.file);
    }
}

}  // namespace
}  // namespace veltro::test
