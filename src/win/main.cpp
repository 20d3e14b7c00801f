#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_version.h"
#include "platform/network_environment.h"
#include "platform/system_backends.h"
#include "platform/temp_dir.h"
#include "platform/unfinished_update_folder.h"
#include "platform/windows/wide_text.h"
#include "sim/sim_hid_backend.h"
#include "sim/sim_state.h"
#include "win/main_window.h"
#include "win/single_instance.h"
#include "win/start_options.h"
#include "win/text_progress.h"

namespace veltro::win {

namespace {

constexpr const char* kHelp =
    "Usage: veltro [OPTIONS] [FILE.vup]\n"
    "The desktop window that updates and configures the radar detector over USB.\n\n"
    "Options:\n"
    "  --simulate         use a simulated device instead of real hardware (demo)\n"
    "  --sim-dir DIR      the simulated device's state folder (implies --simulate; default\n"
    "                     %LOCALAPPDATA%\\veltro\\demo-device)\n"
    "  --version          the program's version and build brand\n"
    "  -h, --help         this help\n\n"
    "FILE.vup is chosen as if with the open button. A second start brings the running window\n"
    "forward, hands it FILE.vup and ends.\n\n"
    "Exit status:\n"
    "  0  the window was closed, or a running one was brought forward\n"
    "  1  the window or the simulated device could not be made\n"
    "  2  wrong usage\n\n"
    "The command-line program veltro-cli.exe drives the same window logic from a console.\n";

// The demo's own menu entries; the product's texts live with the controller.
constexpr const char* kPlugText = "插入模拟设备";
constexpr const char* kUnplugText = "拔出模拟设备";

// A program of the window subsystem has no console of its own: what it prints goes to the
// console it was started from, where there is one and its output is not redirected.
void UseParentConsole() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output && output != INVALID_HANDLE_VALUE) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(platform::Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

// The file's full path: a second start hands it to a copy that runs in another folder.
std::string FullPath(const std::string& path) {
    if (path.empty()) return path;
    const std::wstring wide = platform::Widen(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), length, full.data(), nullptr));
    return platform::Narrow(full);
}

// What the window needs for updates from the network: the private folder of its temporary
// files, the archivers it may run, the version servers and the transfers' bounds.
struct Network {
    std::optional<platform::TempDir> folder = platform::CreateOwnedTempDir();
    std::unique_ptr<ArchiverHost> archivers = platform::MakeArchiverHost();
    VersionHosts hosts;

    void Connect(Controller& controller) {
        platform::ApplyVersionHostEnvironment(hosts);
        if (folder && archivers) {
            controller.SetNetwork(folder->Path(), archivers.get(), hosts,
                                  platform::TransferBoundsFromEnvironment());
        }
    }
};

int RunLoop(MainWindow& window) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.HandleDialogMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// The window until it closes. Without a network the window offers no network update and asks no
// version server.
int RunWindow(HidBackend& backend, DiskSystem& disks, bool followDevices, Network* network,
              const std::string& file, sim::SimStateFolder* demo) {
    // Outlives the window, whose closing may still end an update.
    platform::UnfinishedUpdateFolder unfinishedUpdates(platform::UserStateFolder());
    MainWindow window(backend, disks);
    window.Core().SetUnfinishedUpdates(&unfinishedUpdates);
    if (network) network->Connect(window.Core());
    if (!window.Create(followDevices)) {
        std::fputs("veltro: the window could not be made\n", stderr);
        return 1;
    }
    if (demo) {
        window.AddMenuEntry(kPlugText, [&window, demo] {
            if (demo->Device().IsPlugged()) return;
            demo->Device().Plug();
            window.PostDeviceEvent(sim::SimulatedHidEvent(true));
        });
        window.AddMenuEntry(kUnplugText, [&window, demo] {
            if (!demo->Device().IsPlugged()) return;
            demo->Device().Unplug();
            window.PostDeviceEvent(sim::SimulatedHidEvent(false));
        });
    }
    window.Start();
    window.ChooseFile(file);
    return RunLoop(window);
}

// The demo: the simulated device kept in its state folder, saved back when the window closes.
// This build has no local update server, so the demo offers no network update.
int RunDemo(const StartOptions& options) {
    const std::string folder =
        options.simDir.empty() ? platform::UserStateFolder() + "\\demo-device" : options.simDir;
    std::string error;
    auto state = sim::SimStateFolder::Open(platform::Widen(folder), &error);
    if (!state) {
        std::fprintf(stderr, "veltro: %s\n", error.c_str());
        return 1;
    }
    sim::SimHidBackend backend(*state);
    NoDiskSystem disks;
    const int status = RunWindow(backend, disks, false, nullptr, options.file, state.get());
    if (!state->Save(&error)) std::fprintf(stderr, "veltro: %s\n", error.c_str());
    return status;
}

int RunOnHardware(const StartOptions& options) {
    const std::unique_ptr<HidBackend> backend = platform::MakeHidBackend();
    const std::unique_ptr<DiskSystem> disks = platform::MakeSystemDisks();
    Network network;
    return RunWindow(*backend, *disks, true, &network, options.file, nullptr);
}

int Run() {
    const std::vector<std::string> arguments = Arguments();
    std::string error;
    const std::optional<StartOptions> options = ParseStartOptions(arguments, &error);
    if (!options) {
        UseParentConsole();
        std::fprintf(stderr, "veltro: %s\n\n%s", error.c_str(), kHelp);
        return 2;
    }
    if (options->help || options->version) {
        UseParentConsole();
        std::fputs(options->help ? kHelp : VersionText("veltro", {}).c_str(), stdout);
        return 0;
    }
    const std::string file = FullPath(options->file);
    // A copy is running: it comes forward, takes the file and this one ends without a word.
    const SingleInstance instance;
    if (instance.AnotherRuns()) {
        SingleInstance::ActivateRunning(file);
        return 0;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterTextProgressClass();
    StartOptions chosen = *options;
    chosen.file = file;
    return chosen.simulate ? RunDemo(chosen) : RunOnHardware(chosen);
}

}  // namespace

}  // namespace veltro::win

int main() {
    return veltro::win::Run();
}
