/*
 * Checks how a removable disk's descriptor string is decoded into a name and which disks get
 * ejected. The fake disk system lists disks with their descriptor strings, refuses the ids named
 * in its refusing set and records each scan and eject attempt. The start-up test shows that the
 * controller makes exactly one pass over the disks, whether or not the device is found.
 */
#include "device/disk_eject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

TEST(DecodeDescriptorString, HexPairsFirstThenPlainTextThenTrimmed) {
    struct Case {
        std::string source;
        std::string name;
    };
    // A source is read as hex pairs first, and a 00 pair ends the name; if any decoded byte is not
    // printable, the source is read as plain text, and any non-printable character in it gives an
    // empty name. 200 plain characters come out as 103.
    const Case cases[] = {
        {"teluvix ", "teluvix"},
        {"74656c75766978", "teluvix"},
        {"74656C75766978", "teluvix"},
        {"TeLuViX", "TeLuViX"},
        {"414d0049", "AM"},  // the 00 pair ends the name
        {"414", "A"},        // an odd last digit is dropped
        {"  414d", ""},      // the blanks make a 00 byte first
        {"tel\x01uvix", ""},
        {"teluvix\t", ""},  // a tab is not printable
        {"0a41", "0a41"},   // the pair 0a is not printable: plain text
        {"  teluvix  ", "teluvix"},
        {"   ", ""},
        {"", ""},
        {std::string("teluvix\0junk", 12), "teluvix"},  // up to the terminator
        {std::string(200, 'z'), std::string(103, 'z')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeDescriptorString(c.source), c.name) << '"' << c.source << '"';
    }
}

TEST(EjectDeviceDisk, EjectsEveryDiskOfTheDeviceAndSkipsAFailedEject) {
    FakeDisks disks;
    disks.disks = {
        {"sdb", "teluvix "}, {"sdc", "Kingston"}, {"sdd", "74656c75766978"}, {"sde", "TELUVIX"},
        {"sdf", "teluvixx"}, {"sdg", "  414d"},   {"sdh", "tel\x01uvix"},    {"sdi", "TeLuViX"},
    };
    // The name match ignores case and trailing blanks, so sdb, sdd (hex), sde and sdi are tried.
    // sde refuses, so it is tried but left out of the result.
    disks.refusing = {"sde"};
    const auto ejected = EjectDisksOfDevice(disks);
    EXPECT_EQ(disks.ejectAttempts, (std::vector<std::string>{"sdb", "sdd", "sde", "sdi"}));
    EXPECT_EQ(ejected, (std::vector<std::string>{"sdb", "sdd", "sdi"}));
}

TEST(EjectDeviceDisk, StartUpRunsOnePassWithOrWithoutTheDevice) {
    for (const bool plugged : {true, false}) {
        DialogRig rig;
        // Unplugging before Start shows that the eject pass does not wait for the device.
        if (!plugged) rig.device.Unplug();
        rig.disks.disks = {{"sdb", "Kingston"}, {"sdc", "teluvix"}};
        rig.Start();
        EXPECT_EQ(rig.disks.scans, 1) << plugged;
        EXPECT_EQ(rig.disks.ejectAttempts, std::vector<std::string>{"sdc"}) << plugged;
    }
}

}  // namespace
}  // namespace veltro::test
