/*
 * Tests the text that says why the device is not connected, and the status line the window shows
 * for it. One test backend lists interfaces that never open, for a fixed reason. The other wraps
 * the simulated device and refuses every open while its denied flag is set. The advice is searched
 * for its udev rule and commands, and the packaged rule file is read back to match that rule. The
 * controller tests build the window's controller over the gated backend and flip the flag between
 * arrivals.
 */
#include "platform/device_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "texts/texts.h"
#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

// The simulated device behind a node whose access right the test grants or withholds, as the
// udev rule does for the real one.
class GatedBackend : public HidBackend {
  public:
    explicit GatedBackend(HidBackend& inner) : inner(inner) {}
    std::vector<HidInterfaceInfo> Enumerate() override { return inner.Enumerate(); }
    // Every open is counted, refused or not. While denied, the open reports AccessDenied when the
    // caller asked for a reason and returns no connection, without reaching the inner backend.
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override {
        ++opens;
        if (denied) {
            if (error) *error = {HidOpenErrorKind::AccessDenied};
            return nullptr;
        }
        return inner.Open(path, error);
    }

    // Starts true, so a rig begins with the device closed to the user.
    bool denied = true;
    int opens = 0;

  private:
    // Held by reference: the wrapped backend must outlive this one, which GatedDialog ensures by
    // declaring it first.
    HidBackend& inner;
};

// A HID port whose interfaces are listed and never open, for one reason.
class ClosedBackend : public HidBackend {
  public:
    ClosedBackend(std::vector<HidInterfaceInfo> present, HidOpenError reason)
        : present(std::move(present)), reason(reason) {}
    std::vector<HidInterfaceInfo> Enumerate() override { return present; }
    // The open never returns a connection, and it hands back the same reason on every call.
    std::unique_ptr<HidConnection> Open(const std::string&, HidOpenError* error) override {
        if (error) *error = reason;
        return nullptr;
    }

  private:
    std::vector<HidInterfaceInfo> present;
    HidOpenError reason;
};

// Only AccessDenied on a listed interface with the device's ids yields the advice. Without such an
// interface the text says none is connected, whatever the reason. Other reasons on the device say
// it cannot be opened.
TEST(DescribeMissingDevice, NamesTheRuleAndTheCommandsOnlyWhenAccessIsDenied) {
    const HidInterfaceInfo device{"/dev/hidraw3", kVendorId, kProductId};
    const HidInterfaceInfo mouse{"/dev/hidraw0", 0x046D, 0xC077};
    const std::string noDevice = "No device (USB 0416:b500) is connected.";
    const std::string unopenable = "The device (USB 0416:b500) is connected but cannot be opened.";
    struct Case {
        std::vector<HidInterfaceInfo> present;
        HidOpenErrorKind reason;
        std::string text;
    };
    const Case cases[] = {
        {{}, HidOpenErrorKind::AccessDenied, noDevice},
        {{mouse}, HidOpenErrorKind::AccessDenied, noDevice},
        {{mouse, device}, HidOpenErrorKind::AccessDenied, platform::AccessDeniedAdvice()},
        {{device}, HidOpenErrorKind::Other, unopenable},
        {{device}, HidOpenErrorKind::NotFound, unopenable},
    };
    for (const Case& c : cases) {
        ClosedBackend backend(c.present, {c.reason});
        EXPECT_EQ(platform::DescribeMissingDevice(backend), c.text);
    }
}

TEST(DescribeMissingDevice, NamesTheProgramThatHasItAndTellsAnInterfaceThatIsNotTheLink) {
    const std::vector<std::uint8_t> numbered{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                             0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0xC0};
    const HidInterfaceInfo device{"/dev/hidraw3", kVendorId, kProductId};
    // Carries the device's ids and the report bytes above; the expected texts treat it as not the
    // interface updates go through.
    const HidInterfaceInfo keyboard{"/dev/hidraw2", kVendorId, kProductId, 0, numbered};
    const std::string noLink =
        "The device (USB 0416:b500) is connected, but none of its HID interfaces declares the "
        "64-byte reports without report IDs that it is updated through.";
    struct Case {
        const char* name;
        std::vector<HidInterfaceInfo> present;
        HidOpenError reason;
        std::string chosen;
        std::string text;
    };
    // A named holder adds its name and pid after the in-use sentence, and an empty holder leaves
    // them out. A chosen path appears in the text both when it is another interface and when
    // nothing is there.
    const std::vector<Case> cases{
        {"held by a program the system names",
         {device},
         HidOpenError{HidOpenErrorKind::InUse, DeviceHolder{"veltro-cli", 4242}},
         "",
         "The device (USB 0416:b500) is in use by another program: veltro-cli (pid 4242).\n"
         "One program at a time may use it: close that one or wait for it to end."},
        {"held by a program in another PID namespace",
         {device},
         HidOpenError{HidOpenErrorKind::InUse, DeviceHolder{}},
         "",
         "The device (USB 0416:b500) is in use by another program.\n"
         "One program at a time may use it: close that one or wait for it to end."},
        {"only another interface",
         {keyboard},
         HidOpenError{HidOpenErrorKind::Other, DeviceHolder{}},
         "",
         noLink},
        {"another interface, chosen",
         {keyboard, device},
         HidOpenError{HidOpenErrorKind::Other, DeviceHolder{}},
         "/dev/hidraw2",
         "/dev/hidraw2 is an interface of the device (USB 0416:b500), but not the one it is "
         "updated through (64-byte reports without report IDs); 'veltro-cli devices' lists "
         "that one."},
        {"a chosen node that is not there",
         {device},
         HidOpenError{HidOpenErrorKind::NotFound, DeviceHolder{}},
         "/dev/hidraw9",
         "No device (USB 0416:b500) is connected at /dev/hidraw9."},
    };
    for (const Case& c : cases) {
        ClosedBackend backend(c.present, c.reason);
        EXPECT_EQ(platform::DescribeMissingDevice(backend, c.chosen), c.text) << c.name;
    }
}

TEST(DescribeMissingDevice, TheAdviceGivesTheRuleAndTheCommandsThatApplyIt) {
    const std::string advice = platform::AccessDeniedAdvice();
    EXPECT_NE(advice.find(std::string("echo '") + platform::kUdevRule +
                          "' | sudo tee /etc/udev/rules.d/70-veltro.rules\n"),
              std::string::npos)
        << advice;
    EXPECT_NE(advice.find("sudo udevadm control --reload && sudo udevadm trigger\n"),
              std::string::npos)
        << advice;
    EXPECT_NE(advice.find("unplug the device and plug it in again"), std::string::npos);
}

TEST(UdevRule, TheShippedRuleIsTheOneTheAdviceGives) {
    // The rule file is found relative to the test data folder.
    std::ifstream in(std::string(VELTRO_TEST_DATA) + "/../../packaging/70-veltro.rules");
    ASSERT_TRUE(in) << "packaging/70-veltro.rules";
    std::vector<std::string> rules;
    // Empty and comment lines are skipped; what remains must be exactly the one rule the advice
    // prints, so an added or changed line fails.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') rules.push_back(line);
    }
    EXPECT_EQ(rules, std::vector<std::string>{platform::kUdevRule});
}

// The window's controller on a simulated device whose node the test may close to the user.
struct GatedDialog {
    // Members are built in declaration order, so the device, its backend and the gate exist before
    // the jobs take the gate. The controller is made last and registered as the host's client.
    GatedDialog() : device(sim::SimConfig{}), backend(device), gate(backend) {
        controller = std::make_unique<Controller>(host, view, disks, jobs);
        host.SetClient(controller.get());
    }
    ~GatedDialog() {
        // The controller goes first and the host forgets it next, both before the members they use
        // are destroyed.
        controller.reset();
        host.SetClient(nullptr);
    }
    std::string StatusLine() const { return view.Shown().statusLine; }
    // The start-up and an arrival, each with the device's answer to the open taken in.
    void Start() {
        // What the controller posts only runs in RunPosted, so each step drains it before the test
        // reads the view.
        controller->Start();
        host.RunPosted();
    }
    void Arrive() {
        controller->DeviceChanged(HidEvent(true));
        host.RunPosted();
    }

    sim::SimulatedDevice device;
    sim::SimHidBackend backend;
    GatedBackend gate;
    ManualHost host;
    InlineJobs jobs{gate};
    RecordingView view;
    FakeDisks disks;
    std::unique_ptr<Controller> controller;
};

TEST(AccessAdvice, TheStatusLineSaysWhyAPluggedDeviceStaysUnconnected) {
    GatedDialog rig;
    rig.Start();
    EXPECT_FALSE(rig.controller->IsConnected());
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
    EXPECT_EQ(rig.StatusLine(), texts::kDeviceAccessDenied);

    // The rule is installed and the device plugged again: it opens and the advice goes.
    rig.gate.denied = false;
    // With the flag cleared, the arrival opens through the inner backend.
    rig.Arrive();
    EXPECT_TRUE(rig.controller->IsConnected());
    EXPECT_EQ(rig.view.Caption(), kCaptionConnecting);
    EXPECT_EQ(rig.StatusLine(), texts::kChooseFile);
}

TEST(AccessAdvice, AnArrivalThatCannotBeOpenedShowsTheAdvice) {
    GatedDialog rig;
    // Unplugged at start-up, nothing is listed, so there is no denied open to explain.
    rig.device.Unplug();
    rig.Start();
    EXPECT_EQ(rig.StatusLine(), texts::kChooseFile);  // nothing there: nothing to advise

    // Plugged while the gate still denies, so this arrival's open fails with AccessDenied.
    rig.device.Plug();
    rig.Arrive();
    EXPECT_FALSE(rig.controller->IsConnected());
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
    EXPECT_EQ(rig.StatusLine(), texts::kDeviceAccessDenied);
}

TEST(AccessAdvice, AChosenFileComesBackWhenTheDeviceOpens) {
    GatedDialog rig;
    rig.Start();
    TempFile file("vup");
    // The dropped file is kept while the device stays closed. Once an arrival opens it, the status
    // line shows the file's path instead of the choose-a-file text.
    rig.controller->FilesDropped({file.path});
    rig.Arrive();  // still closed to the user
    EXPECT_EQ(rig.StatusLine(), texts::kDeviceAccessDenied);

    rig.gate.denied = false;
    rig.Arrive();
    EXPECT_TRUE(rig.controller->IsConnected());
    EXPECT_EQ(rig.StatusLine(), file.path);
}

}  // namespace
}  // namespace veltro::test
