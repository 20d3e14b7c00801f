#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/controller.h"
#include "app/device_owner.h"
#include "app/portable_host.h"
#include "cli/commands.h"
#include "cli/terminal_view.h"
#include "platform/system_backends.h"
#include "platform/temp_dir.h"
#include "platform/unfinished_update_folder.h"

namespace veltro::cli {

// The window's controller driven from the terminal: the same Controller as the desktop program,
// a terminal view and the portable host, whose loop runs on the command's thread.
class ControllerSession {
  public:
    // Only with network does identification start the version check, as the window does;
    // the commands that only read the device make no request.
    enum class Network { Off, On };
    ControllerSession(CliContext& context, Network network);
    ~ControllerSession();

    // Starts as the window does and identifies a device that is already plugged in at once,
    // without the settle delay. False (with the reason printed) when no device was identified.
    bool StartAndIdentify();

    // Runs the event loop, idly, until the operation that is running has ended; its outcome,
    // or the last one it left when it was not running.
    std::optional<Outcome> WaitFor(Operation operation);

    Controller& Core() { return *controller; }
    TerminalView& View() { return view; }

  private:
    // Runs the host's loop, idly, until done holds or a stop request closes the session.
    void RunUntil(const std::function<bool()>& done);

    CliContext& context;
    TerminalView view;
    PortableHost host;
    std::unique_ptr<DiskSystem> disks;
    std::optional<platform::TempDir> privateFolder;
    std::unique_ptr<ArchiverHost> archivers = platform::MakeArchiverHost();
    platform::UnfinishedUpdateFolder unfinishedUpdates{platform::UserStateFolder()};
    DeviceOwner deviceOwner;
    std::unique_ptr<Controller> controller;
    std::vector<Operation> ended;  // the operations that ended, in order
};

}  // namespace veltro::cli
