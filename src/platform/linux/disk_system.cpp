#include "platform/linux/disk_system.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/linux/dbus_bus.h"

namespace veltro::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUdisks = "org.freedesktop.UDisks2";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDriveInterface = "org.freedesktop.UDisks2.Drive";

std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// sysfs ends every attribute with a newline of its own; the value is what precedes it.
std::optional<std::string> ReadAttribute(const fs::path& path) {
    auto text = ReadFile(path);
    if (text && !text->empty() && text->back() == '\n') text->pop_back();
    return text;
}

// The folder of the nearest USB device at or above a sysfs entry: the first one up the real path
// that tells a vendor and a product ID (USB interfaces do not), without leaving sysfs.
std::optional<fs::path> UsbDeviceAbove(const fs::path& root, const fs::path& entry) {
    std::error_code error;
    const fs::path top = fs::canonical(root, error);
    if (error) return std::nullopt;
    fs::path folder = fs::canonical(entry, error);
    if (error) return std::nullopt;
    for (; folder != top && folder != folder.root_path(); folder = folder.parent_path()) {
        if (fs::is_regular_file(folder / "idVendor", error) &&
            fs::is_regular_file(folder / "idProduct", error)) {
            return folder;
        }
    }
    return std::nullopt;
}

// A four-digit hexadecimal ID attribute such as idVendor; nullopt when it is not one.
std::optional<std::uint32_t> HexAttribute(const fs::path& path) {
    const auto text = ReadAttribute(path);
    if (!text || text->empty() || text->size() > 4) return std::nullopt;
    std::uint32_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, failure] = std::from_chars(text->data(), end, value, 16);
    if (failure != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool IsSafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The udisks2 side of one eject, on one connection.
class Udisks {
  public:
    Udisks(DbusBus& bus, const SysfsDiskOptions& options) : bus(bus), options(options) {}

    std::optional<std::string> DriveOf(const std::string& block) {
        const DbusMessagePtr reply = bus.GetProperty(
            kUdisks, UdisksBlockObject(block), kBlockInterface, "Drive", options.queryTimeoutMs);
        DBusMessageIter value;
        if (!reply || !OpenVariant(reply.get(), &value) ||
            dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_OBJECT_PATH) {
            return std::nullopt;
        }
        const char* drive = nullptr;
        dbus_message_iter_get_basic(&value, &drive);
        // "/" is udisks2's way of saying the block has no drive.
        if (!drive || std::string(drive) == "/") return std::nullopt;
        return std::string(drive);
    }

    // False also for a block without a file system, which udisks2 answers with an error.
    bool IsMounted(const std::string& block) {
        const DbusMessagePtr reply =
            bus.GetProperty(kUdisks, UdisksBlockObject(block), kFilesystemInterface, "MountPoints",
                            options.queryTimeoutMs);
        DBusMessageIter value;
        DBusMessageIter points;
        if (!reply || !OpenVariant(reply.get(), &value) ||
            dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY) {
            return false;
        }
        dbus_message_iter_recurse(&value, &points);
        return dbus_message_iter_get_arg_type(&points) != DBUS_TYPE_INVALID;
    }

    bool Act(const std::string& object, const char* interface, const char* method) {
        DbusMessagePtr call = NewMethodCall(kUdisks, object, interface, method);
        if (!call || !AppendUnattendedOptions(call.get())) return false;
        const DbusMessagePtr reply = bus.Call(std::move(call), options.actionTimeoutMs);
        return reply != nullptr;
    }

  private:
    DbusBus& bus;
    const SysfsDiskOptions& options;
};

}  // namespace

std::string UdisksBlockObject(const std::string& name) {
    std::string object = "/org/freedesktop/UDisks2/block_devices/";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            object.push_back(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "_%02x", byte);
            object += escaped;
        }
    }
    return object;
}

SysfsDiskSystem::SysfsDiskSystem(SysfsDiskOptions options) : options(std::move(options)) {}

std::vector<RemovableDisk> SysfsDiskSystem::RemovableDisks() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(options.sysfsRoot) / "block", error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());

    std::vector<RemovableDisk> disks;
    for (const std::string& name : names) {
        const fs::path disk = fs::path(options.sysfsRoot) / "block" / name;
        if (ReadAttribute(disk / "removable") != "1") continue;
        // A disk whose device tells no vendor cannot be the device's: skip it like any other
        // failed query.
        const auto vendor = ReadAttribute(disk / "device" / "vendor");
        if (!vendor) continue;
        const auto usb = UsbDeviceAbove(fs::path(options.sysfsRoot), disk);
        disks.push_back({name, *vendor, usb ? usb->string() : std::string()});
    }
    return disks;
}

std::vector<std::string> SysfsDiskSystem::PartitionsOf(const std::string& disk) const {
    std::vector<std::string> partitions;
    if (!IsSafeName(disk)) return partitions;
    std::error_code error;
    const fs::path folder = fs::path(options.sysfsRoot) / "block" / disk;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (fs::exists(entry.path() / "partition", error)) {
            partitions.push_back(entry.path().filename().string());
        }
    }
    std::sort(partitions.begin(), partitions.end());
    return partitions;
}

bool SysfsDiskSystem::Eject(const RemovableDisk& disk) {
    if (!IsSafeName(disk.id)) return false;
    const auto bus = DbusBus::Connect(options.busAddress, options.queryTimeoutMs);
    if (!bus) return false;
    Udisks udisks(*bus, options);
    const auto drive = udisks.DriveOf(disk.id);
    if (!drive) return false;

    // A file system still mounted would lose what is not yet written when the media goes.
    std::vector<std::string> blocks{disk.id};
    const auto partitions = PartitionsOf(disk.id);
    blocks.insert(blocks.end(), partitions.begin(), partitions.end());
    for (const std::string& block : blocks) {
        if (udisks.IsMounted(block) &&
            !udisks.Act(UdisksBlockObject(block), kFilesystemInterface, "Unmount")) {
            return false;
        }
    }
    // Only the medium goes. Powering the drive off instead would remove the whole USB device,
    // its HID interface with it, and the next plug-in would bring the disk back for another pass.
    return udisks.Act(*drive, kDriveInterface, "Eject");
}

std::vector<std::string> SysfsDiskSystem::UsbDevicesWithHidNode(std::uint16_t vendorId,
                                                                std::uint16_t productId) const {
    std::vector<std::string> found;
    std::error_code error;
    const fs::path root(options.sysfsRoot);
    for (const auto& entry : fs::directory_iterator(root / "class" / "hidraw", error)) {
        const auto usb = UsbDeviceAbove(root, entry.path());
        if (!usb) continue;
        if (HexAttribute(*usb / "idVendor") == vendorId &&
            HexAttribute(*usb / "idProduct") == productId) {
            found.push_back(usb->string());
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace veltro::platform
