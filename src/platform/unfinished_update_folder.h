#pragma once

#include <string>

#include "app/unfinished_updates.h"

namespace veltro::platform {

// This program's folder in the user's state. Linux: $XDG_STATE_HOME/veltro when that is an
// absolute path, else ~/.local/state/veltro. Windows: %LOCALAPPDATA%\veltro when that is an
// absolute path, else the user's local application data folder as the shell names it. Empty
// when neither is known.
std::string UserStateFolder();

// Records of unfinished updates, one small file per device key in a folder of the user's:
// "unfinished-update-FIRMWARE-CAPACITY" for a device known by its model alone, a part that was
// not known written as "any"; a device with a name of its own adds "-serial-HASH" or
// "-folder-HASH", a hash of the name, and the file holds the name itself, which decides. A
// record is written to a temporary file, synced, renamed into place and the folder synced, so
// that it is on the disk before the first byte goes to the device, whatever happens to the
// program or the machine after that.
class UnfinishedUpdateFolder final : public UnfinishedUpdates {
  public:
    explicit UnfinishedUpdateFolder(std::string folder) : folder(std::move(folder)) {}

    std::string Begin(const DeviceKey& key) override;
    std::string Finish(const DeviceKey& key) override;
    std::optional<DeviceKeyKind> Match(const DeviceKey& key) override;

    const std::string& Folder() const { return folder; }

  private:
    std::string folder;
};

}  // namespace veltro::platform
