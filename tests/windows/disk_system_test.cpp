// The Windows eject under wine. Wine has no removable disk, no storage descriptor and no USB
// device tree, so only the empty cases can be shown here: nothing is listed, and a disk that is
// not there is never ejected. The decisions themselves are tested on a table
// (removable_volumes_test.cpp); the Win32 calls around them are read, not run, until a real
// Windows with the device runs them.
#include "platform/windows/disk_system.h"

#include <gtest/gtest.h>

#include "device/hid_transport.h"

namespace veltro::platform {
namespace {

TEST(WindowsDiskSystem, UnderWineListsNothingAndEjectsNothingThatIsNotThere) {
    WindowsDiskSystem disks;
    EXPECT_TRUE(disks.RemovableDisks().empty());
    EXPECT_TRUE(disks.UsbDevicesWithHidNode(kVendorId, kProductId).empty());
    for (const char* id : {"PhysicalDrive0", "PhysicalDrive7", "C:", ""}) {
        EXPECT_FALSE(disks.Eject({id, "teluvix", ""})) << id;
    }
}

}  // namespace
}  // namespace veltro::platform
