#include "device/hid_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_link.h"

namespace veltro {
namespace {

// ---- Matching ----------------------------------------------------------------------------------

struct PathCase {
    const char* path;
    bool matches;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

class IsDevicePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(IsDevicePathTest, MatchesTheIdsAnywhereInAnyCase) {
    EXPECT_EQ(IsDevicePath(GetParam().path), GetParam().matches) << GetParam().path;
}

// In these cases the vendor and product parts must sit next to each other, joined by '&'. Letter
// case does not matter, and the pair may appear anywhere in the string. An extra trailing digit
// still matches, and an empty path never does.
INSTANTIATE_TEST_SUITE_P(
    Paths, IsDevicePathTest,
    ::testing::Values(
        PathCase{
            R"(\\?\hid#vid_0416&pid_b500#7&2a1b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
            true},
        PathCase{
            R"(\\?\HID#VID_0416&PID_B500#7&2A1B3C&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030})",
            true},
        PathCase{R"(\\?\hid#Vid_0416&Pid_B500&mi_01#8&1&0&0000)", true},
        PathCase{"vid_0416&pid_b500", true},
        PathCase{"usb:vid_0416&pid_b5000", true},  // a plain substring search
        PathCase{R"(\\?\hid#vid_0416&pid_b501#7&2a1b3c&0&0000)", false},
        PathCase{R"(\\?\hid#vid_0417&pid_b500#7&2a1b3c&0&0000)", false},
        PathCase{R"(\\?\hid#vid_0416#pid_b500)", false}, PathCase{"/dev/hidraw0", false},
        PathCase{"", false}));

struct InterfaceCase {
    HidInterfaceInfo info;
    bool matches;
};

void PrintTo(const InterfaceCase& c, std::ostream* os) {
    *os << c.info.path << ' ' << std::hex << c.info.vendorId << ':' << c.info.productId;
}

class IsDeviceInterfaceTest : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(IsDeviceInterfaceTest, IdsFromTheBackendDecide) {
    EXPECT_EQ(IsDeviceInterface(GetParam().info), GetParam().matches) << GetParam().info.path;
}

// Swapped vendor and product IDs do not match. When both reported IDs are zero, the decision falls
// back to the path text.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, IsDeviceInterfaceTest,
    ::testing::Values(InterfaceCase{{"/dev/hidraw3", 0x0416, 0xB500}, true},
                      InterfaceCase{{"/dev/hidraw3", 0x0416, 0xB501}, false},
                      InterfaceCase{{"/dev/hidraw3", 0x0417, 0xB500}, false},
                      InterfaceCase{{"/dev/hidraw3", 0xB500, 0x0416}, false},
                      InterfaceCase{{"/dev/hidraw3", 0, 0}, false},
                      // A path that spells the IDs still counts when the IDs are unknown.
                      InterfaceCase{{R"(\\?\hid#VID_0416&PID_B500#1)", 0, 0}, true}));

// ---- Opening -----------------------------------------------------------------------------------

class NullConnection : public HidConnection {
  public:
    // Reports the whole length as taken, so a write through this connection never comes up short.
    bool Write(const std::uint8_t*, std::size_t length, std::uint32_t* transferred, int) override {
        if (transferred) *transferred = static_cast<std::uint32_t>(length);
        return true;
    }
    // Claims a full read of capacity bytes but never touches the buffer, so the reader sees
    // whatever the buffer already held.
    bool Read(std::uint8_t*, std::size_t capacity, std::uint32_t* transferred, int,
              const CancelToken&) override {
        if (transferred) *transferred = static_cast<std::uint32_t>(capacity);
        return true;
    }
};

// Lists the given interfaces and opens any path, except that it runs out of handles after
// allowedOpens; keeps the paths asked for.
class FakeBackend : public HidBackend {
  public:
    std::vector<HidInterfaceInfo> Enumerate() override { return interfaces; }
    // The path is recorded before the limit is checked, so refused opens are counted too. With
    // allowedOpens 1, the second call makes the count 2, which is more than 1, so it is refused.
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override {
        opened.push_back(path);
        if (static_cast<int>(opened.size()) > allowedOpens) {
            if (error) *error = {HidOpenErrorKind::AccessDenied};
            return nullptr;
        }
        return std::make_unique<NullConnection>();
    }
    std::vector<HidInterfaceInfo> interfaces;
    std::vector<std::string> opened;
    // High enough that no test runs out of handles unless it lowers the value.
    int allowedOpens = 1000;
};

TEST(OpenPathTest, RefusedOpenLeavesTheTransportClosed) {
    FakeBackend backend;
    HidTransport io(backend, 30);
    ASSERT_TRUE(io.OpenPath("/dev/hidraw1"));
    backend.allowedOpens = 1;  // a re-open (after an unplug, say) is refused
    // Opening a path on an already open transport releases the old connection first. The new
    // attempt is then refused, so nothing remains open.
    EXPECT_FALSE(io.OpenPath("/dev/hidraw1"));
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(io.LastOpenError().kind, HidOpenErrorKind::AccessDenied);
    // The handle of the first open was released, not left in use.
    Report report{};
    // Starts at 99 so the test can see that a failed read resets it to 0.
    std::uint32_t transferred = 99;
    EXPECT_FALSE(io.ReadReport(report.data(), &transferred));
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(io.LastIoError().kind, HidIoErrorKind::Disconnected);
    EXPECT_FALSE(io.WriteReport(report.data(), &transferred));
}

TEST(OpenPathTest, DeviceLinkStaysDisconnected) {
    FakeBackend backend;
    // With 0 allowed opens, the very first open is refused.
    backend.allowedOpens = 0;
    DeviceLink hid(backend, 30);
    EXPECT_FALSE(hid.OpenArrived("/dev/hidraw1"));
    EXPECT_EQ(hid.connected, 0);
    // An unconnected link returns kFrameNotSent without writing anything.
    EXPECT_EQ(hid.GetVersion(), kFrameNotSent);
}

TEST(FindAndOpenTest, OpensTheFirstInterfaceOfTheDevice) {
    FakeBackend backend;
    // The first entry has another vendor and the second has the wrong product. The third and
    // fourth both match, and only the first match, hidraw2, is opened.
    backend.interfaces = {{"/dev/hidraw0", 0x046D, 0xC52B},
                          {"/dev/hidraw1", 0x0416, 0xB501},
                          {"/dev/hidraw2", 0x0416, 0xB500},
                          {"/dev/hidraw3", 0x0416, 0xB500}};
    DeviceLink hid(backend, 30);
    EXPECT_TRUE(hid.FindAndOpen());
    EXPECT_EQ(hid.connected, 1);
    // One open carries both directions.
    EXPECT_EQ(backend.opened, (std::vector<std::string>{"/dev/hidraw2"}));
    // A second device while one is open is left alone.
    EXPECT_FALSE(hid.FindAndOpen());
    EXPECT_FALSE(hid.OpenArrived("/dev/hidraw3"));
    // The count stays at 1, which shows that neither refused call reached the backend's Open.
    EXPECT_EQ(backend.opened.size(), 1u);
}

TEST(FindAndOpenTest, NoDevicePresent) {
    FakeBackend backend;
    backend.interfaces = {{"/dev/hidraw0", 0x046D, 0xC52B}};
    DeviceLink hid(backend, 30);
    EXPECT_FALSE(hid.FindAndOpen());
    EXPECT_EQ(hid.connected, 0);
    // No interface matches, so Open is never called.
    EXPECT_TRUE(backend.opened.empty());
}

}  // namespace
}  // namespace veltro
