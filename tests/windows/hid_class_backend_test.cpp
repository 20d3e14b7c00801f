#include "platform/windows/hid_class_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/hid_transport.h"

namespace veltro::test {
namespace {

// wine shows no HID device: what can be shown here is that the list holds none of the device's
// interfaces and that what is no device is refused with the kind of reason the link tells.
// Reports, the refusal of a second program and a cancelled read need the device itself.
TEST(HidClassBackend, ListsNoInterfaceOfTheDeviceWhereThereIsNone) {
    platform::HidClassBackend backend;
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        EXPECT_FALSE(IsDeviceInterface(info)) << info.path;
    }
    EXPECT_TRUE(ListLinkInterfaces(backend).empty());
}

TEST(HidClassBackend, RefusesWhatIsNoDevice) {
    platform::HidClassBackend backend;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "veltro-not-a-device.bin";
    std::ofstream(file) << "x";
    const struct {
        std::string path;
        HidOpenErrorKind kind;
    } cases[] = {
        {R"(\\?\hid#vid_0416&pid_b500#0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})",
         HidOpenErrorKind::NotFound},
        {file.string(), HidOpenErrorKind::Other},
    };
    for (const auto& c : cases) {
        HidOpenError error;
        EXPECT_EQ(backend.Open(c.path, &error), nullptr) << c.path;
        EXPECT_EQ(error.kind, c.kind) << c.path;
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace veltro::test
