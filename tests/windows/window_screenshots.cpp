// Makes the screenshots of veltro.exe: drives the window through its states on a simulated
// device and captures each from the screen as a 24-bit BMP file.
//   window_screenshots VELTRO.EXE OUT-FOLDER
// Run under wine in a virtual desktop, where wine draws the windows' frames itself
// (scripts/windows-screenshots.sh).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "platform/windows/wide_text.h"
#include "sim/demo_update.h"
#include "sim/sim_state.h"
#include "texts/texts.h"
#include "update/update_file_writer.h"
#include "win/resource_ids.h"
#include "window_driver.h"

namespace veltro::test {
namespace {

// Lets the window paint everything it has to before the screen is read.
void Settle(HWND window) {
    // Invalidating with RDW_UPDATENOW and RDW_ALLCHILDREN makes the window and each of its
    // children paint now, not when the queue next reaches the paint.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    DWORD_PTR ignored = 0;
    // WM_NULL is answered only after the window's thread has worked through the messages ahead of
    // it, so this send waits out pending paints; SMTO_ABORTIFHUNG and kMessageMs keep a hung
    // window from stalling the run.
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kMessageMs, &ignored);
}

// The smallest screen rectangle holding all given windows, so a box and the window under it land
// in one shot. UnionRect with the empty start yields the first window's rectangle; an empty list
// stays empty, which Capture refuses.
RECT Around(const std::vector<HWND>& windows) {
    RECT all{};
    for (const HWND window : windows) {
        RECT place;
        GetWindowRect(window, &place);
        UnionRect(&all, &all, &place);
    }
    return all;
}

// The screen's pixels inside area, as a bottom-up 24-bit BMP file.
bool Capture(const RECT& area, const std::string& path) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    // An empty or inverted area writes no file; Take then counts the shot as failed.
    if (width <= 0 || height <= 0) return false;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height makes the DIB bottom-up, the row order a BMP file stores, so the bits are
    // written unchanged.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info),
                                            DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // The BitBlt must have finished before its pixels are read through bits.
    GdiFlush();
    // Each 24-bit row is padded to a multiple of 4 bytes: width 101 needs 303 bytes, rounded up to
    // 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    // The "BM" signature every BMP file starts with.
    file.bfType = 0x4D42;
    // Pixels follow the two headers directly, as a 24-bit image has no colour table.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + size;
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(static_cast<const char*>(bits), size);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // The GDI objects are released whether or not the write worked; only the stream's state is
    // reported.
    return out.good();
}

class Shots {
  public:
    Shots(std::string folder) : folder(std::move(folder)) {}
    // Each window settles before the shot. A failed shot is reported and marked in failed, but the
    // remaining shots still go on.
    void Take(const std::vector<HWND>& windows, const std::string& name) {
        for (const HWND window : windows) Settle(window);
        if (Capture(Around(windows), folder + "\\" + name + ".bmp")) {
            std::printf("window_screenshots: %s\n", name.c_str());
        } else {
            std::fprintf(stderr, "window_screenshots: %s could not be taken\n", name.c_str());
            failed = true;
        }
    }
    bool failed = false;

  private:
    std::string folder;
};

// Always false, so a caller can write return Fail(...).
bool Fail(const char* what) {
    std::fprintf(stderr, "window_screenshots: %s\n", what);
    return false;
}

// The position is scaled against the range's high limit only: position 60 of 150 gives 40. A zero
// limit gives 0.
int ProgressPercent(HWND bar) {
    DWORD_PTR position = 0, high = 0;
    SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kMessageMs, &position);
    SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, kMessageMs, &high);
    return high ? static_cast<int>(position * 100 / high) : 0;
}

// Steps run in order, each box closed before the next press. The first failed step ends the run
// with false, while failed shots are kept in shots.
bool TakeAll(const std::wstring& program, Shots& shots, const std::string& work) {
    // A device slow enough to be seen writing, and an update that it takes.
    const std::string device = work + "\\设备";
    std::filesystem::create_directories(std::filesystem::u8path(device));
    sim::SimConfig config;
    // Writing is slowed so the update can be caught partway.
    config.timing.programBlockDelayUs = 3000;
    std::ofstream(std::filesystem::u8path(device + "\\device.json"))
        << sim::SimConfigToJson(config);
    const std::string file = work + "\\更新.vup";
    const sim::DemoUpdateSizes sizes{32 * 1024, 256 * 1024, 128 * 1024, 512 * 1024, 64 * 1024};
    if (!WriteUpdateFile(file, sim::DemoUpdateContents(sim::kDemoStamp, sizes))) {
        return Fail("the update file could not be written");
    }

    Program veltro(program, {"--sim-dir", device, file});
    if (!veltro.WaitForCaption(texts::kConnected)) return Fail("the window did not connect");
    // Connecting is not enough: the shot waits until the update button is enabled.
    WaitFor([&] { return IsWindowEnabled(veltro.Control(VELTRO_ID_UPDATE)) != FALSE; });
    shots.Take({veltro.Window()}, "main-identified");

    Press(veltro.Window(), VELTRO_ID_CONFIGURE);
    // Any Yes question shown before the dialog is answered Yes; only a box whose caption starts
    // with the configuration prefix ends the wait.
    const HWND dialog = veltro.WaitForBox([](HWND box) {
        if (GetDlgItem(box, IDYES)) Answer(box, IDYES);
        return TextOf(box).rfind(texts::kConfigCaptionPrefix, 0) == 0;
    });
    if (!dialog) return Fail("no configuration dialog");
    shots.Take({dialog}, "config");
    Press(dialog, IDCANCEL);

    PostMessageW(veltro.Window(), WM_SYSCOMMAND, VELTRO_COMMAND_ABOUT, 0);
    const HWND about = veltro.WaitForBox(texts::kAboutCaption);
    if (!about) return Fail("no about box");
    shots.Take({about}, "about");
    Press(about, IDOK);

    Press(veltro.Window(), VELTRO_ID_UPDATE);
    // Waiting for 40 percent shows the bar clearly partway.
    WaitFor([&] { return ProgressPercent(veltro.Control(VELTRO_ID_PROGRESS)) >= 40; });
    shots.Take({veltro.Window()}, "main-updating");
    const HWND done = veltro.WaitForBox(texts::kUpdateDone);
    if (!done) return Fail("the update did not end");
    // Around covers both window and box in one image.
    shots.Take({veltro.Window(), done}, "main-success");
    Press(done, IDOK);
    veltro.WaitForCaption("20261201");  // the date of sim::kDemoStamp
    shots.Take({veltro.Window()}, "main-updated");
    Press(veltro.Window(), VELTRO_ID_CLOSE);
    // The run succeeds only if the program exits after Close.
    return veltro.WaitForExit().has_value();
}

}  // namespace
}  // namespace veltro::test

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window_screenshots VELTRO.EXE OUT-FOLDER\n", stderr);
        return 2;
    }
    // The temporary folder holds the device folder and the update file.
    const auto work = veltro::platform::CreateOwnedTempDir();
    if (!work) return 1;
    veltro::test::Shots shots(argv[2]);
    const bool taken =
        veltro::test::TakeAll(veltro::test::WindowsPath(argv[1]), shots, work->Path());
    // Exit code 0 needs every step and every shot to succeed; a wrong argument count gives 2.
    return taken && !shots.failed ? 0 : 1;
}
