#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/commands.h"
#include "cli/printable_text.h"
#include "device/disk_eject.h"
#include "device/hid_transport.h"

namespace veltro::cli {

namespace {

// Lets the command tell what the pass saw and did without running a pass of its own: a second
// scan could see other disks than the one that was acted on.
class ObservedDisks : public DiskSystem {
  public:
    explicit ObservedDisks(DiskSystem& system) : system(system) {}
    std::vector<RemovableDisk> RemovableDisks() override {
        listed = system.RemovableDisks();
        return listed;
    }
    bool Eject(const RemovableDisk& disk) override {
        const bool ejected = system.Eject(disk);
        attempts[disk.id] = ejected;
        return ejected;
    }

    std::vector<RemovableDisk> listed;
    std::map<std::string, bool> attempts;  // disk ID → ejected

  private:
    DiskSystem& system;
};

std::string Outcome(const ObservedDisks& disks, const std::string& id) {
    const auto attempt = disks.attempts.find(id);
    if (attempt == disks.attempts.end()) return "not the device's disk";
    return attempt->second ? "ejected" : "eject failed";
}

// The pass goes by the vendor name alone; whether a disk really sits on the USB device whose HID
// interface is the device's is told beside it, where sysfs shows it.
void PrintJson(const ObservedDisks& disks, const std::set<std::string>& deviceUsb) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RemovableDisk& disk : disks.listed) {
        const auto attempt = disks.attempts.find(disk.id);
        nlohmann::ordered_json entry{
            {"disk", disk.id},
            {"vendorRaw", disk.vendorRaw},
            {"vendor", DecodeDescriptorString(disk.vendorRaw)},
            {"deviceDisk", attempt != disks.attempts.end()},
            {"ejected", attempt != disks.attempts.end() && attempt->second}};
        if (!disk.usbDevice.empty())
            entry["sameUsbDeviceAsHid"] = deviceUsb.count(disk.usbDevice) > 0;
        list.push_back(std::move(entry));
    }
    std::printf("%s\n", JsonLine(nlohmann::ordered_json{{"disks", list}}).c_str());
}

void PrintText(const ObservedDisks& disks) {
    if (disks.listed.empty()) std::printf("no removable disks\n");
    for (const RemovableDisk& disk : disks.listed) {
        std::printf("/dev/%s  vendor \"%s\": %s\n", disk.id.c_str(),
                    DecodeDescriptorString(disk.vendorRaw).c_str(),
                    Outcome(disks, disk.id).c_str());
    }
}

}  // namespace

int RunEject(CliContext& context) {
    if (!HasService(context, platform::SystemService::DiskEject)) return kExitFailed;
    const std::unique_ptr<platform::SystemDisks> system = platform::MakeSystemDisks();
    ObservedDisks disks(*system);
    EjectDisksOfDevice(disks);
    if (context.options.json) {
        const auto withHid = system->UsbDevicesWithHidNode(kVendorId, kProductId);
        PrintJson(disks, {withHid.begin(), withHid.end()});
    } else {
        PrintText(disks);
    }
    for (const auto& [id, ejected] : disks.attempts) {
        if (!ejected) return kExitFailed;
    }
    return kExitDone;
}

}  // namespace veltro::cli
