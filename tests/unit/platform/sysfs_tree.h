#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace veltro::test {

// A sysfs of the test's own in a temporary folder, laid out as the kernel lays out disks:
// block/<name> links to the disk's folder under devices/, which holds the removable flag, the
// device's vendor and a folder per partition.
class SysfsTree {
  public:
    SysfsTree()
        : root(std::filesystem::temp_directory_path() /
               ("veltro-sysfs-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(root / "block");
    }
    ~SysfsTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    std::string Root() const { return root.string(); }

    // removable and vendor are the attributes' values without the newline sysfs adds; nullopt
    // leaves the attribute out. parent is the disk's device folder under devices/.
    void AddDisk(const std::string& name, std::optional<std::string> removable,
                 std::optional<std::string> vendor, const std::vector<std::string>& partitions = {},
                 const std::string& parent = "usb1/host0") {
        const auto disk = root / "devices" / parent / "block" / name;
        std::filesystem::create_directories(disk / "device");
        std::filesystem::create_directories(disk / "queue");
        if (removable) Write(disk / "removable", *removable + "\n");
        if (vendor) Write(disk / "device" / "vendor", *vendor + "\n");
        for (const std::string& partition : partitions) {
            std::filesystem::create_directories(disk / partition);
            Write(disk / partition / "partition", "1\n");
        }
        std::filesystem::create_directory_symlink(
            std::filesystem::path("..") / "devices" / parent / "block" / name,
            root / "block" / name);
    }

    // A USB device's folder under devices/, with the IDs it tells (four hexadecimal digits).
    void AddUsbDevice(const std::string& folder, const std::string& vendorId,
                      const std::string& productId) {
        const auto device = root / "devices" / folder;
        std::filesystem::create_directories(device);
        Write(device / "idVendor", vendorId + "\n");
        Write(device / "idProduct", productId + "\n");
    }

    // A hidraw node of the HID device whose folder under devices/ is parent, listed in
    // class/hidraw/ as the kernel lists it.
    void AddHidraw(const std::string& parent, const std::string& name) {
        std::filesystem::create_directories(root / "devices" / parent / "hidraw" / name);
        std::filesystem::create_directories(root / "class" / "hidraw");
        std::filesystem::create_directory_symlink(
            std::filesystem::path("../..") / "devices" / parent / "hidraw" / name,
            root / "class" / "hidraw" / name);
    }

  private:
    static void Write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::filesystem::path root;
};

}  // namespace veltro::test
