/*
 * Finds the removable disks behind drive letters and ejects one of them through storage control
 * calls. RemovableDisks scans the letters, maps each removable volume to its physical disk number,
 * reads each disk's vendor string, and walks the configuration manager's device tree up from the
 * disk to its USB device. Eject repeats those lookups for the disk's number before acting, then
 * opens and locks every volume on that disk and holds those handles until the eject call has been
 * made. UsbDevicesWithHidNode walks up from matching HID interfaces the same way, so a disk and a
 * HID node can be tied to one USB device.
 */
#include "platform/windows/disk_system.h"

#include <windows.h>
// After windows.h, which they need; the HID header declares C functions without saying so.
#include <initguid.h>
#include <winioctl.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <array>
#include <memory>

#include "device/hid_transport.h"
#include "platform/removable_volumes.h"
#include "platform/windows/device_interfaces.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

namespace veltro::platform {
namespace {

// A descriptor with room for every string a device gives.
constexpr DWORD kDescriptorBytes = 1024;

// With access 0 the handle serves only for queries, and read and write sharing let it open beside
// handles that other programs hold.
Handle Open(const std::wstring& path, DWORD access) {
    return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
}

// Letter E gives \\.\E:, the device path of the volume itself rather than of its root folder.
std::wstring VolumePath(char letter) {
    return std::wstring(L"\\\\.\\") + static_cast<wchar_t>(letter) + L":";
}

// Disk 3 gives \\.\PhysicalDrive3.
std::wstring DiskPath(std::uint32_t disk) {
    return L"\\\\.\\PhysicalDrive" + std::to_wstring(disk);
}

bool IsRemovable(char letter) {
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(letter)) + L":\\";
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE;
}

std::optional<std::uint32_t> DiskOfVolume(char letter) {
    const Handle volume = Open(VolumePath(letter), 0);
    if (!volume.Valid()) return std::nullopt;
    // Room for the one extent a removable disk's volume has; a volume over several disks
    // answers "more data" with the first extent filled.
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    const BOOL asked = DeviceIoControl(volume.value, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr,
                                       0, &extents, sizeof extents, &returned, nullptr);
    // A failed call still counts when it only reports more data; a volume with no extent at all
    // has no disk.
    if ((!asked && GetLastError() != ERROR_MORE_DATA) || extents.NumberOfDiskExtents == 0) {
        return std::nullopt;
    }
    return extents.Extents[0].DiskNumber;
}

// The vendor string of the disk's storage device descriptor; nullopt when it cannot be asked.
std::optional<std::string> VendorOfDisk(std::uint32_t disk) {
    const Handle device = Open(DiskPath(disk), 0);
    if (!device.Valid()) return std::nullopt;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::array<unsigned char, kDescriptorBytes> descriptor{};
    DWORD returned = 0;
    if (!DeviceIoControl(device.value, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                         descriptor.data(), kDescriptorBytes, &returned, nullptr)) {
        return std::nullopt;
    }
    // The descriptor is cut to the bytes the call reports, and never reaches past the buffer.
    return DescriptorVendor(
        std::span(descriptor.data(), std::min<DWORD>(returned, kDescriptorBytes)));
}

std::string InstanceId(DEVINST device) {
    std::array<wchar_t, MAX_DEVICE_ID_LEN + 1> id{};
    // The buffer holds the longest device ID and its terminator; a failure gives an empty ID,
    // which Ancestry still records.
    if (CM_Get_Device_IDW(device, id.data(), static_cast<ULONG>(id.size()), 0) != CR_SUCCESS) {
        return {};
    }
    return Narrow(id.data());
}

// The device instance IDs of the device and of those above it, nearest first.
std::vector<std::string> Ancestry(DEVINST device) {
    std::vector<std::string> ids;
    // Climbs parent by parent until the configuration manager has no parent to give.
    for (DEVINST at = device;;) {
        ids.push_back(InstanceId(at));
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, at, 0) != CR_SUCCESS) break;
        at = parent;
    }
    return ids;
}

// The USB device above the disk of this number; empty when the system does not tell.
std::string UsbDeviceOfDisk(std::uint32_t disk) {
    std::string found;
    // Each disk interface is opened and asked its disk number; the first one whose number matches
    // and whose ancestry yields a USB device settles the result, and later interfaces are skipped.
    ForEachInterface(GUID_DEVINTERFACE_DISK, [&](const std::wstring& path, DEVINST device) {
        if (!found.empty()) return;
        const Handle opened = Open(path, 0);
        STORAGE_DEVICE_NUMBER number{};
        DWORD returned = 0;
        if (!opened.Valid() ||
            !DeviceIoControl(opened.value, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                             sizeof number, &returned, nullptr) ||
            number.DeviceNumber != disk) {
            return;
        }
        found = UsbDeviceOf(Ancestry(device));
    });
    return found;
}

std::vector<VolumeFacts> ScanVolumes() {
    std::vector<VolumeFacts> volumes;
    for (const char letter : ScannedLetters()) {
        VolumeFacts facts;
        facts.letter = letter;
        facts.removable = IsRemovable(letter);
        // Only removable volumes are mapped to a disk; the others keep no disk number, so
        // RemovableDisks asks nothing further of them.
        if (facts.removable) facts.disk = DiskOfVolume(letter);
        volumes.push_back(facts);
    }
    return volumes;
}

// Locked and dismounted, each volume stays so while its handle is held.
bool LockAndDismount(const Handle& volume) {
    DWORD returned = 0;
    // Dismounting is tried only after the lock has succeeded, because && stops at the first
    // failure.
    return DeviceIoControl(volume.value, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned,
                           nullptr) &&
           DeviceIoControl(volume.value, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned,
                           nullptr);
}

bool EjectMedium(const Handle& volume) {
    DWORD returned = 0;
    PREVENT_MEDIA_REMOVAL allow{};
    allow.PreventMediaRemoval = FALSE;
    // Removal is allowed first in case it was prevented; that call's result is not checked, and
    // only the eject decides what is returned.
    DeviceIoControl(volume.value, IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow, nullptr, 0,
                    &returned, nullptr);
    return DeviceIoControl(volume.value, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0,
                           &returned, nullptr) != FALSE;
}

}  // namespace

std::vector<RemovableDisk> WindowsDiskSystem::RemovableDisks() {
    std::vector<VolumeFacts> volumes = ScanVolumes();
    for (VolumeFacts& volume : volumes) {
        if (!volume.disk) continue;
        const std::optional<std::string> vendor = VendorOfDisk(*volume.disk);
        // A disk that cannot be asked loses its number, so its volume is passed over like one with
        // no disk.
        if (!vendor) {
            volume.disk.reset();
            continue;
        }
        volume.vendorRaw = *vendor;
        volume.usbDevice = UsbDeviceOfDisk(*volume.disk);
    }
    return DisksOfVolumes(volumes);
}

bool WindowsDiskSystem::Eject(const RemovableDisk& disk) {
    // The number is read back out of the disk's ID; an ID that yields none ends the eject with
    // false.
    const std::optional<std::uint32_t> number = DiskNumberOf(disk.id);
    if (!number) return false;
    // The number may have passed to another disk since the list was made.
    const std::optional<std::string> vendor = VendorOfDisk(*number);
    if (!vendor) return false;
    // The disk as it stands now, checked against the USB devices that currently show the device's
    // HID node.
    const RemovableDisk now{disk.id, *vendor, UsbDeviceOfDisk(*number)};
    if (!IsDevicesDisk(now, UsbDevicesWithHidNode(kVendorId, kProductId), kVendorId, kProductId)) {
        return false;
    }
    // Letters come from a fresh scan, so volumes that were mounted after the list was made are
    // locked too.
    const std::string letters = LettersOfDisk(ScanVolumes(), *number);
    if (letters.empty()) return false;
    // Every handle stays in this vector until the function returns, which keeps each volume locked
    // through the eject; an early false closes the handles already held and so releases their
    // locks.
    std::vector<Handle> volumes;
    for (const char letter : letters) {
        volumes.push_back(Open(VolumePath(letter), GENERIC_READ | GENERIC_WRITE));
        if (!volumes.back().Valid() || !LockAndDismount(volumes.back())) return false;
    }
    // All these volumes lie on the same disk, so the handle of the first one carries the eject.
    return EjectMedium(volumes.front());
}

std::vector<std::string> WindowsDiskSystem::UsbDevicesWithHidNode(std::uint16_t vendorId,
                                                                  std::uint16_t productId) const {
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    std::vector<std::string> found;
    ForEachInterface(hidClass, [&](const std::wstring&, DEVINST device) {
        // Only interfaces whose instance ID names both IDs count, and each USB device is listed
        // once however many HID interfaces it has.
        if (!NamesIds(InstanceId(device), vendorId, productId)) return;
        const std::string usb = UsbDeviceOf(Ancestry(device));
        if (!usb.empty() && std::find(found.begin(), found.end(), usb) == found.end()) {
            found.push_back(usb);
        }
    });
    return found;
}

}  // namespace veltro::platform
