// veltro.exe under wine, driven from outside as a user would drive it: the test starts the
// program, finds its window and its boxes by class and text, presses buttons by their control
// IDs with window messages and reads captions and control texts back.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "platform/windows/wide_text.h"
#include "sim/demo_update.h"
#include "sim/sim_state.h"
#include "sim/simulated_device.h"
#include "texts/texts.h"
#include "update/update_file_writer.h"
#include "win/resource_ids.h"
#include "window_driver.h"

namespace veltro::test {
namespace {

using platform::Narrow;
using platform::Widen;

constexpr const char* kDemoVersion = "20261201";  // the date of sim::kDemoStamp

// The program under test, named by the build.
std::wstring ProgramPath() {
    const char* path = std::getenv("VELTRO_WINDOW_EXE");
    return WindowsPath(path ? path : "");
}

// veltro.exe on a simulated device of its own.
class Veltro : public Program {
  public:
    explicit Veltro(const std::vector<std::string>& arguments)
        : Program(ProgramPath(), arguments) {}
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.has_value());
        ASSERT_FALSE(ProgramPath().empty()) << "VELTRO_WINDOW_EXE names no program";
    }

    std::string Path(const std::string& name) const { return folder->Path() + "\\" + name; }

    // The simulated device's folder, its device slowed down so that an update lasts long enough
    // for keys to reach the window while it writes.
    std::string SlowDevice() const {
        const std::string device = Path("设备");
        std::filesystem::create_directories(std::filesystem::u8path(device));
        sim::SimConfig config;
        config.timing.programBlockDelayUs = 2000;
        std::ofstream(std::filesystem::u8path(device + "\\device.json"))
            << sim::SimConfigToJson(config);
        return device;
    }

    // A small update that the factory device takes, stamped with the demo's date.
    std::string UpdateFile() const {
        const std::string file = Path("更新.vup");
        const sim::DemoUpdateSizes sizes{16 * 1024, 64 * 1024, 32 * 1024, 128 * 1024, 16 * 1024};
        EXPECT_TRUE(WriteUpdateFile(file, sim::DemoUpdateContents(sim::kDemoStamp, sizes)));
        return file;
    }

    static void ExpectConnected(const Program& program) {
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitForCaption(texts::kConnected)) << program.Caption();
    }

    // Presses "更新" once it is enabled; the update is running when the window takes the next
    // message posted to it.
    static void StartUpdate(const Program& program) {
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(program.Control(VELTRO_ID_UPDATE)); }));
        Press(program.Window(), VELTRO_ID_UPDATE);
    }

    // Waits for the box that ends the update. A question the update asks on the way (a layout
    // that outgrew its region) is answered Yes; the question whether to stop the update is a
    // failure, and ends the wait.
    static HWND WaitForUpdateEnd(const Program& program, const std::string& text) {
        const HWND window = program.Window();
        bool askedToStop = false, closed = false;
        HWND end = nullptr;
        WaitFor([&] {
            closed = !IsWindowVisible(window);
            for (const HWND box : program.Boxes()) {
                if (HasChildWithText(box, texts::kStopUpdateQuestion)) askedToStop = true;
                if (!askedToStop && GetDlgItem(box, IDYES)) Answer(box, IDYES);
                if (HasChildWithText(box, text)) end = box;
            }
            return askedToStop || closed || end;
        });
        EXPECT_FALSE(askedToStop) << "the window asked whether to stop the update";
        EXPECT_FALSE(closed) << "the window closed during the update";
        return askedToStop || closed ? nullptr : end;
    }

    // Opens the configuration dialog; a device that never met its radar asks first, and is
    // answered Yes.
    static HWND OpenConfiguration(const Program& program) {
        Press(program.Window(), VELTRO_ID_CONFIGURE);
        const HWND first = program.WaitForBox([](HWND window) {
            return GetDlgItem(window, IDYES) != nullptr ||
                   TextOf(window).rfind(texts::kConfigCaptionPrefix, 0) == 0;
        });
        if (!first || !GetDlgItem(first, IDYES)) return first;
        Answer(first, IDYES);
        return program.WaitForBox(texts::kConfigCaptionPrefix);
    }

    static void CloseWindow(const Program& program) {
        Press(program.Window(), VELTRO_ID_CLOSE);
        const auto code = program.WaitForExit();
        ASSERT_TRUE(code.has_value()) << "the window did not close";
        EXPECT_EQ(*code, 0u);
    }

    std::optional<platform::TempDir> folder = platform::CreateOwnedTempDir();
};

TEST_F(WindowTest, StartsOnTheSimulatedDeviceAndConnects) {
    Veltro program({"--sim-dir", Path("设备")});
    ExpectConnected(program);
    EXPECT_NE(program.Caption().find(texts::kCurrentVersion), std::string::npos);
    EXPECT_EQ(TextOf(program.Control(VELTRO_ID_STATUS_LINE)), texts::kChooseFile);
    EXPECT_EQ(TextOf(program.Control(VELTRO_ID_UPDATE)), texts::kButtonUpdate);
    EXPECT_TRUE(IsWindowEnabled(program.Control(VELTRO_ID_CONFIGURE)));
    // No file, no network in the demo: nothing to update from.
    EXPECT_FALSE(IsWindowEnabled(program.Control(VELTRO_ID_UPDATE)));
    CloseWindow(program);
}

TEST_F(WindowTest, UpdatesFromAFileNamedOnTheCommandLine) {
    const std::string file = UpdateFile();
    Veltro program({"--sim-dir", Path("设备"), file});
    ExpectConnected(program);
    EXPECT_EQ(program.Caption().find(kDemoVersion), std::string::npos);
    EXPECT_EQ(TextOf(program.Control(VELTRO_ID_STATUS_LINE)), file);
    StartUpdate(program);
    const HWND done = WaitForUpdateEnd(program, texts::kUpdateDone);
    ASSERT_NE(done, nullptr) << program.Caption();
    Press(done, IDOK);
    EXPECT_TRUE(program.WaitForCaption(std::string(texts::kCurrentVersion) + kDemoVersion))
        << program.Caption();
    CloseWindow(program);
}

TEST_F(WindowTest, EnterAndEscapeDoNothingDuringAnUpdate) {
    const std::string file = UpdateFile();
    Veltro program({"--sim-dir", SlowDevice(), file});
    ExpectConnected(program);
    StartUpdate(program);
    // A user may move the focus to "关闭" while the update writes, where Enter would press it.
    PostMessageW(program.Window(), WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(program.Control(VELTRO_ID_CLOSE)), TRUE);
    // Each key where it may land: the window itself, the close button and the update button
    // that had the focus when it was pressed.
    for (const int control : {0, VELTRO_ID_CLOSE, VELTRO_ID_UPDATE}) {
        const HWND target = control ? program.Control(control) : program.Window();
        for (const WPARAM key : {VK_ESCAPE, VK_RETURN}) {
            PostMessageW(target, WM_KEYDOWN, key, 1);
            PostMessageW(target, WM_CHAR, key, 1);
            PostMessageW(target, WM_KEYUP, key, 0xC0000001);
        }
    }
    const HWND done = WaitForUpdateEnd(program, texts::kUpdateDone);
    ASSERT_NE(done, nullptr) << program.Caption();
    Press(done, IDOK);
    EXPECT_TRUE(program.WaitForCaption(kDemoVersion));
    EXPECT_NE(program.Window(), nullptr);
    CloseWindow(program);
}

TEST_F(WindowTest, CloseDuringAnUpdateAsksFirstAndNoGoesOn) {
    const std::string file = UpdateFile();
    Veltro program({"--sim-dir", SlowDevice(), file});
    ExpectConnected(program);
    StartUpdate(program);
    Press(program.Window(), VELTRO_ID_CLOSE);
    const HWND question = program.WaitForBox(texts::kStopUpdateQuestion);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(question, IDYES)), texts::kYes);
    EXPECT_EQ(TextOf(GetDlgItem(question, IDNO)), texts::kNo);
    Answer(question, IDNO);
    const HWND done = program.WaitForBox(texts::kUpdateDone);
    ASSERT_NE(done, nullptr) << program.Caption();
    EXPECT_EQ(TextOf(GetDlgItem(done, IDOK)), texts::kOk);
    Press(done, IDOK);
    EXPECT_TRUE(program.WaitForCaption(kDemoVersion));
    CloseWindow(program);
}

TEST_F(WindowTest, SecondStartBringsTheFirstForwardAndHandsItsFile) {
    Veltro first({"--sim-dir", Path("设备")});
    ExpectConnected(first);
    const HWND window = first.Window();
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(window) != FALSE; }));

    const std::string file = UpdateFile();
    Veltro second({"--sim-dir", Path("另一个设备"), file});
    ASSERT_TRUE(second.Started());
    const auto code = second.WaitForExit();
    ASSERT_TRUE(code.has_value()) << "the second start did not end";
    EXPECT_EQ(*code, 0u);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(WaitFor([&] { return TextOf(first.Control(VELTRO_ID_STATUS_LINE)) == file; }));
    EXPECT_TRUE(IsWindowEnabled(first.Control(VELTRO_ID_UPDATE)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(Path("另一个设备"))));
    CloseWindow(first);
}

TEST_F(WindowTest, ConfigurationDialogWritesAChange) {
    const int firstBand = 100;
    bool wasChecked = false;
    {
        Veltro program({"--sim-dir", Path("设备")});
        ExpectConnected(program);
        const HWND dialog = OpenConfiguration(program);
        ASSERT_NE(dialog, nullptr);
        const HWND box = GetDlgItem(dialog, firstBand);
        ASSERT_NE(box, nullptr);
        DWORD_PTR state = 0;
        SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kMessageMs, &state);
        wasChecked = state == BST_CHECKED;
        SendMessageTimeoutW(box, BM_SETCHECK, wasChecked ? BST_UNCHECKED : BST_CHECKED, 0,
                            SMTO_ABORTIFHUNG, kMessageMs, &state);
        Press(dialog, IDOK);
        const HWND done = program.WaitForBox(texts::kConfigureDone);
        ASSERT_NE(done, nullptr);
        Press(done, IDOK);
        CloseWindow(program);
    }
    // The device keeps the change: the next start's dialog shows it.
    Veltro program({"--sim-dir", Path("设备")});
    ExpectConnected(program);
    const HWND dialog = OpenConfiguration(program);
    ASSERT_NE(dialog, nullptr);
    DWORD_PTR state = 0;
    SendMessageTimeoutW(GetDlgItem(dialog, firstBand), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG,
                        kMessageMs, &state);
    EXPECT_EQ(state == BST_CHECKED, !wasChecked);
    Press(dialog, IDCANCEL);
    CloseWindow(program);
}

TEST_F(WindowTest, SystemMenuOpensTheAboutBox) {
    Veltro program({"--sim-dir", Path("设备")});
    ExpectConnected(program);
    PostMessageW(program.Window(), WM_SYSCOMMAND, VELTRO_COMMAND_ABOUT, 0);
    const HWND about = program.WaitForBox(texts::kAboutCaption);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(HasChildWithText(about, texts::kAboutLine));
    EXPECT_EQ(TextOf(GetDlgItem(about, IDOK)), texts::kOk);
    Press(about, IDOK);
    ASSERT_TRUE(WaitFor([&] { return program.Boxes().empty(); }));
    CloseWindow(program);
}

// The demo's menu entries tell the window of the simulated device's unplugging and plugging as
// the system's notices would tell of a real one's.
TEST_F(WindowTest, TheDemoDeviceUnpluggedAndPluggedAgain) {
    const std::string file = UpdateFile();
    Veltro program({"--sim-dir", Path("设备"), file});
    ExpectConnected(program);
    const WPARAM plug = VELTRO_COMMAND_FIRST_ENTRY;
    const WPARAM unplug = VELTRO_COMMAND_FIRST_ENTRY + VELTRO_COMMAND_ENTRY_STEP;
    PostMessageW(program.Window(), WM_SYSCOMMAND, unplug, 0);
    ASSERT_TRUE(program.WaitForCaption(texts::kNotConnected)) << program.Caption();
    EXPECT_FALSE(IsWindowEnabled(program.Control(VELTRO_ID_UPDATE)));
    EXPECT_FALSE(IsWindowEnabled(program.Control(VELTRO_ID_CONFIGURE)));
    // The chosen file stays chosen.
    EXPECT_EQ(TextOf(program.Control(VELTRO_ID_STATUS_LINE)), file);
    PostMessageW(program.Window(), WM_SYSCOMMAND, plug, 0);
    ASSERT_TRUE(program.WaitForCaption(texts::kConnected)) << program.Caption();
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(program.Control(VELTRO_ID_UPDATE)); }));
    CloseWindow(program);
}

}  // namespace
}  // namespace veltro::test
