/*
 * Tests SysfsDiskSystem against fake sysfs trees and buses. The tests cover which disks are listed
 * and in what order, how partitions and USB parents are found, how block names map to udisks2
 * object paths, and how Eject drives udisks2. KeptEjects records ejects instead of sending them,
 * so EjectDisksOfDevice's choice can be checked without a bus. FakeUdisks records the exact
 * Unmount and Eject calls a real eject makes. The bus-backed tests share one PrivateBus per suite
 * and skip when it cannot start.
 */
#include "platform/linux/disk_system.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/disk_eject.h"
#include "unit/platform/fake_udisks.h"
#include "unit/platform/private_bus.h"
#include "unit/platform/sysfs_tree.h"

namespace veltro::test {
namespace {

using platform::SysfsDiskOptions;
using platform::SysfsDiskSystem;

using Listing = std::vector<std::pair<std::string, std::string>>;

// Pairs each listed disk's id with its raw vendor text, keeping the order RemovableDisks returns
// them in.
Listing Listed(SysfsDiskSystem& disks) {
    Listing listing;
    for (const RemovableDisk& disk : disks.RemovableDisks()) {
        listing.emplace_back(disk.id, disk.vendorRaw);
    }
    return listing;
}

// Points sysfs at the fake tree; the bus stays empty for tests that never reach udisks2.
SysfsDiskOptions At(const SysfsTree& tree, const std::string& bus = "") {
    SysfsDiskOptions options;
    options.sysfsRoot = tree.Root();
    options.busAddress = bus;
    return options;
}

TEST(SysfsDiskSystem, ListsRemovableDisksInNameOrderWithTheirVendorAsReported) {
    SysfsTree tree;
    tree.AddDisk("sdc", "1", "teluvix ");
    tree.AddDisk("sda", "0", "ATA     ");
    tree.AddDisk("sdb", "1", "Kingston");
    tree.AddDisk("sr0", "1", "HL-DT-ST");
    tree.AddDisk("sdaa", "1", "74656c75766978");
    tree.AddDisk("mmcblk0", "1", std::nullopt);  // tells no vendor
    tree.AddDisk("sdd", std::nullopt, "teluvix ");
    tree.AddDisk("sde", "1", "  tel\nuvix");  // only the newline sysfs adds is dropped

    SysfsDiskSystem disks(At(tree));
    // Left out are sda (removable 0), mmcblk0 (no vendor file) and sdd (no removable file). The
    // order is by bytes, so sdaa precedes sdb, and vendor padding is kept as read.
    EXPECT_EQ(Listed(disks), (Listing{{"sdaa", "74656c75766978"},
                                      {"sdb", "Kingston"},
                                      {"sdc", "teluvix "},
                                      {"sde", "  tel\nuvix"},
                                      {"sr0", "HL-DT-ST"}}));
}

TEST(SysfsDiskSystem, AMissingSysfsHasNoDisks) {
    SysfsDiskOptions options;
    options.sysfsRoot = "/nonexistent/veltro-sysfs";
    // A root that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(SysfsDiskSystem(options).RemovableDisks().empty());
}

TEST(SysfsDiskSystem, PartitionsAreTheDiskFoldersMarkedAsPartitions) {
    SysfsTree tree;
    tree.AddDisk("sdb", "1", "teluvix ", {"sdb2", "sdb1"});
    tree.AddDisk("sdc", "1", "teluvix ");
    SysfsDiskSystem disks(At(tree));
    // Partitions come back sorted though added as sdb2, sdb1. A disk without partitions, and a
    // name such as .. that is no disk folder, both give an empty list.
    EXPECT_EQ(disks.PartitionsOf("sdb"), (std::vector<std::string>{"sdb1", "sdb2"}));
    EXPECT_TRUE(disks.PartitionsOf("sdc").empty());
    EXPECT_TRUE(disks.PartitionsOf("..").empty());
}

// The pass goes by the vendor name; what the listing adds is where each disk sits. A disk shares
// its USB device with the device's HID node only when one USB device holds both: a disk of that
// vendor on another USB device is told apart, and one with no USB device above it stays unknown.
TEST(SysfsDiskSystem, TellsWhichUsbDeviceEachDiskAndTheDeviceHidNodeAreOn) {
    // sdb hangs under 1-1, which also holds hidraw0 with ids 0416:B500. sdc hangs under 1-2, which
    // has no HID node, and sdd has no USB ancestor at all. The product id is stored as lowercase
    // b500 here but as uppercase B501 for 1-3, so lookups must ignore letter case.
    SysfsTree tree;
    tree.AddUsbDevice("pci0/usb1/1-1", "0416", "b500");
    tree.AddHidraw("pci0/usb1/1-1/1-1:1.0/0003:0416:B500.0001", "hidraw0");
    tree.AddDisk("sdb", "1", "teluvix ", {}, "pci0/usb1/1-1/1-1:1.1/host6/target6:0:0/6:0:0:0");
    tree.AddUsbDevice("pci0/usb1/1-2", "0951", "1666");
    tree.AddDisk("sdc", "1", "teluvix ", {}, "pci0/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0");
    tree.AddDisk("sdd", "1", "teluvix ");
    // Another product of the same vendor has a HID node too.
    tree.AddUsbDevice("pci0/usb1/1-3", "0416", "B501");
    tree.AddHidraw("pci0/usb1/1-3/1-3:1.0/0003:0416:B501.0002", "hidraw1");

    SysfsDiskSystem disks(At(tree));
    std::map<std::string, std::string> usbOf;
    // usbDevice is empty when no USB device lies above the disk, which is what sdd must show.
    for (const RemovableDisk& disk : disks.RemovableDisks()) usbOf[disk.id] = disk.usbDevice;
    const std::vector<std::string> withHid = disks.UsbDevicesWithHidNode(0x0416, 0xB500);

    ASSERT_EQ(withHid.size(), 1u);
    EXPECT_EQ(usbOf["sdb"], withHid[0]);
    EXPECT_FALSE(usbOf["sdc"].empty());
    EXPECT_NE(usbOf["sdc"], withHid[0]);
    EXPECT_TRUE(usbOf["sdd"].empty());
    // Only 1-3 answers for B501, so a vendor's other product is never taken for the queried one.
    EXPECT_EQ(disks.UsbDevicesWithHidNode(0x0416, 0xB501).size(), 1u);
}

TEST(UdisksBlockObject, EscapesWhatAnObjectPathCannotHold) {
    const std::map<std::string, std::string> cases{
        {"sdb", "sdb"}, {"mmcblk0p1", "mmcblk0p1"}, {"dm-0", "dm_2d0"}, {"a_b", "a_5fb"}};
    // Characters other than letters and digits, underscore included, become an underscore plus the
    // byte's two lowercase hex digits. So dm-0 becomes dm_2d0, and a literal underscore cannot be
    // mistaken for an escape.
    for (const auto& [name, leaf] : cases) {
        EXPECT_EQ(platform::UdisksBlockObject(name),
                  "/org/freedesktop/UDisks2/block_devices/" + leaf);
    }
}

// The real sysfs listing, with the ejects kept instead of sent.
class KeptEjects : public SysfsDiskSystem {
  public:
    using SysfsDiskSystem::SysfsDiskSystem;
    // Records each attempt in call order and succeeds unless the disk id is in refusing.
    bool Eject(const RemovableDisk& disk) override {
        attempts.push_back(disk.id);
        return refusing.count(disk.id) == 0;
    }
    std::vector<std::string> attempts;
    std::set<std::string> refusing;
};

TEST(EjectDeviceDiskOverSysfs, ChoosesTheRemovableDisksOfTheDeviceInNameOrder) {
    SysfsTree tree;
    tree.AddDisk("sde", "1", "TELUVIX ");
    tree.AddDisk("sdb", "1", "teluvix ");
    tree.AddDisk("sda", "0", "teluvix ");  // fixed
    tree.AddDisk("sdc", "1", "Kingston");
    tree.AddDisk("sdd", "1", "74656c75766978");  // the name in hexadecimal digits
    tree.AddDisk("sdf", "1", "teluvixx");
    tree.AddDisk("sdg", "1", "  414d");
    KeptEjects disks(At(tree));
    disks.refusing = {"sdd"};
    // sda (fixed), sdc, sdf and sdg are never tried. sdd is tried but refused, so the result lists
    // only sdb and sde while attempts keep all three, in name order.
    EXPECT_EQ(EjectDisksOfDevice(disks), (std::vector<std::string>{"sdb", "sde"}));
    EXPECT_EQ(disks.attempts, (std::vector<std::string>{"sdb", "sdd", "sde"}));
}

TEST(SysfsDiskSystemEject, FailsWithoutABus) {
    SysfsTree tree;
    tree.AddDisk("sdb", "1", "teluvix ");
    // No socket exists at that path, so connecting fails and Eject must report false.
    SysfsDiskSystem disks(At(tree, "unix:path=/nonexistent/veltro-bus"));
    EXPECT_FALSE(disks.Eject({"sdb", "teluvix "}));
}

// A socket that accepts connections into its backlog and never says a word.
class SilentSocket {
  public:
    // The pid in the name keeps parallel test processes from sharing one socket path.
    SilentSocket()
        : path(std::filesystem::temp_directory_path() /
               ("veltro-silent-" + std::to_string(::getpid()))) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and the copy stops one byte short, so sun_path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::unlink(path.c_str());
        // Unlinking first clears a leftover socket that would make bind fail. Listening without
        // accepting lets a client's connect land in the backlog of 4 while its handshake never
        // gets an answer.
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(fd, 4) == 0;
    }
    // Closes the socket and removes its file so nothing is left in the temp directory.
    ~SilentSocket() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::string Address() const { return "unix:path=" + path.string(); }

    std::filesystem::path path;
    int fd = -1;
    bool ok = false;
};

TEST(SysfsDiskSystemEject, ABusThatNeverAnswersFailsTheEjectInsteadOfHangingIt) {
    SilentSocket bus;
    ASSERT_TRUE(bus.ok);
    SysfsTree tree;
    tree.AddDisk("sdb", "1", "teluvix ");
    SysfsDiskOptions options = At(tree, bus.Address());
    // The short query timeout bounds how long Eject waits on the silent bus before it returns
    // false.
    options.queryTimeoutMs = 100;
    EXPECT_FALSE(SysfsDiskSystem(options).Eject({"sdb", "teluvix "}));
}

// Drive object paths whose last segment is what FakeUdisks records in its call names.
constexpr const char* kDrive = "/org/freedesktop/UDisks2/drives/teluvix_Disk_0123";
constexpr const char* kOtherDrive = "/org/freedesktop/UDisks2/drives/Kingston_DT_4567";

// Ejects against the stand-in udisks2 on a bus of the suite's own.
class UdisksEject : public ::testing::Test {
  protected:
    // One bus serves the whole suite. The unique_ptr is released into a static and deleted in
    // TearDownTestSuite, and why keeps the reason when Start fails.
    static void SetUpTestSuite() { bus = PrivateBus::Start(&why).release(); }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        // Skips rather than fails where no private bus can be started.
        if (!bus) GTEST_SKIP() << "no private bus: " << why;
    }

    // The service with the given state; the test fails when it cannot take its name.
    std::unique_ptr<FakeUdisks> Serve(FakeUdisks::State state) {
        auto udisks = FakeUdisks::Start(bus->Address(), std::move(state));
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot sit in a function that
        // returns a value; callers assert on nullptr themselves.
        EXPECT_NE(udisks, nullptr);
        return udisks;
    }
    SysfsDiskOptions Options(int actionTimeoutMs = 5000) const {
        SysfsDiskOptions options = At(tree, bus->Address());
        options.actionTimeoutMs = actionTimeoutMs;
        return options;
    }

    static inline PrivateBus* bus = nullptr;
    static inline std::string why;
    SysfsTree tree;
};

// state is what FakeUdisks serves, calls is the exact action sequence it must record, and ejected
// is what Eject must return.
struct EjectCase {
    const char* name;
    FakeUdisks::State state;
    std::vector<std::string> calls;
    bool ejected;
    // Short only where a call is meant to time out: a loaded machine may be slow to answer.
    int actionTimeoutMs = 5000;
};

// Only the medium is ejected. A drive is never powered off, even when it cannot be ejected:
// that would take away the whole USB device, the device's HID interface with it.
TEST_F(UdisksEject, UnmountsWhatIsMountedThenEjectsTheMediumAndNeverPowersOff) {
    tree.AddDisk("sdb", "1", "teluvix ", {"sdb1", "sdb2"});
    const std::map<std::string, std::string> drive{{"sdb", kDrive}};
    const std::string unmount = "Unmount sdb1";
    const std::string eject = "Eject teluvix_Disk_0123";
    // Only mounted filesystems get an Unmount: sdb1 is unmounted but sdb2 is not. A refused
    // Unmount stops before Eject, and a refused or unanswered Eject yields false. With no drive
    // known, or a drive path of /, no action is sent at all.
    const EjectCase cases[] = {
        {"mounted partition",
         {drive, {{"sdb1", true}, {"sdb2", false}}, {}, {}},
         {unmount, eject},
         true},
        {"file system on the whole disk",
         {drive, {{"sdb", true}}, {}, {}},
         {"Unmount sdb", eject},
         true},
        {"nothing mounted", {drive, {}, {}, {}}, {eject}, true},
        {"no media to eject", {drive, {}, {eject}, {}}, {eject}, false},
        {"eject never answered", {drive, {}, {}, {eject}}, {eject}, false, 500},
        {"unmount refused", {drive, {{"sdb1", true}}, {unmount}, {}}, {unmount}, false},
        {"unknown to udisks2", {{}, {{"sdb1", true}}, {}, {}}, {}, false},
        {"block without a drive", {{{"sdb", "/"}}, {}, {}, {}}, {}, false},
    };
    for (const EjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto udisks = Serve(c.state);
        ASSERT_NE(udisks, nullptr);
        SysfsDiskSystem disks(Options(c.actionTimeoutMs));
        EXPECT_EQ(disks.Eject({"sdb", "teluvix "}), c.ejected);
        EXPECT_EQ(udisks->Calls(), c.calls);
        // Every action must carry auth.no_user_interaction, so none could raise a password prompt.
        EXPECT_EQ(udisks->InteractiveCalls(), 0);
    }
}

TEST_F(UdisksEject, APassEjectsOnlyTheDeviceDisksAndLeavesOtherDisksMounted) {
    tree.AddDisk("sdb", "1", "teluvix ", {"sdb1"});
    tree.AddDisk("sdc", "1", "Kingston", {"sdc1"});
    tree.AddDisk("sdd", "1", "TELUVIX ");
    tree.AddDisk("sda", "0", "teluvix ", {"sda1"});
    const auto udisks = Serve({{{"sdb", kDrive},
                                {"sdc", kOtherDrive},
                                {"sdd", "/org/freedesktop/UDisks2/drives/teluvix_Disk_89ab"},
                                {"sda", "/org/freedesktop/UDisks2/drives/teluvix_Fixed"}},
                               {{"sdb1", true}, {"sdc1", true}, {"sda1", true}},
                               {},
                               {}});
    ASSERT_NE(udisks, nullptr);
    SysfsDiskSystem disks(Options());
    // sdc has another vendor and sda is fixed, so their mounted partitions stay untouched. sdd has
    // no filesystem entry, so it is ejected without any Unmount.
    EXPECT_EQ(EjectDisksOfDevice(disks), (std::vector<std::string>{"sdb", "sdd"}));
    EXPECT_EQ(udisks->Calls(), (std::vector<std::string>{"Unmount sdb1", "Eject teluvix_Disk_0123",
                                                         "Eject teluvix_Disk_89ab"}));
}

}  // namespace
}  // namespace veltro::test
