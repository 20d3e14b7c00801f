#include "platform/unfinished_update_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/temp_dir.h"

namespace veltro::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const DeviceKey kA{1011u, 0x800000u};
const DeviceKey kB{1011u, 0x1000000u};  // the same firmware, another memory size
const DeviceKey kOld{1007u, 0x800000u};

DeviceKey Named(DeviceKeyKind kind, std::string name, std::optional<std::uint32_t> firmware = 1011u,
                std::optional<std::uint32_t> capacity = 0x800000u) {
    return {firmware, capacity, kind, std::move(name)};
}

const DeviceKey kSerial1 = Named(DeviceKeyKind::Serial, "0001");
const DeviceKey kSerial2 = Named(DeviceKeyKind::Serial, "0002");
const DeviceKey kFolder1 = Named(DeviceKeyKind::DeviceFolder, "/home/u/sim/one");
const DeviceKey kFolder2 = Named(DeviceKeyKind::DeviceFolder, "/home/u/sim/two");

// A record keeps a device's key; a key that lacks a part (an unanswered query at identification,
// or at the update's first write) matches whatever that part is.
TEST(UnfinishedUpdateFolder, ARecordMatchesItsDeviceAndWhereAPartIsUnknown) {
    auto temp = TempDir::Create();
    ASSERT_TRUE(temp);
    UnfinishedUpdateFolder records(temp->PathFor("state/veltro"));  // made on the way
    EXPECT_FALSE(records.Match(kA)) << "no folder yet: no update ever began";
    ASSERT_EQ(records.Begin(kA), "");
    EXPECT_EQ(Names(records.Folder()), std::vector<std::string>{"unfinished-update-1011-8388608"})
        << "no temporary file stays";
    EXPECT_EQ(fs::status(records.Folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    struct Case {
        const char* name;
        DeviceKey key;
        bool holds;
    };
    const Case cases[] = {
        {"the device", kA, true},
        {"another memory size", kB, false},
        {"other firmware", kOld, false},
        {"version unanswered", {std::nullopt, 0x800000u}, true},
        {"capacity unanswered", {1011u, std::nullopt}, true},
        {"nothing answered", {}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(records.Match(c.key).has_value(), c.holds) << c.name;

    // Begun without a capacity, the record counts for every device of that firmware.
    ASSERT_EQ(records.Begin({1007u, std::nullopt}), "");
    EXPECT_TRUE(records.Match({1007u, 0x400000u}));
    ASSERT_EQ(records.Finish({1007u, 0x400000u}), "");
    EXPECT_FALSE(records.Match({1007u, 0x400000u}));
    EXPECT_TRUE(records.Match(kA)) << "another device's record stays";

    ASSERT_EQ(records.Finish(kB), "");
    EXPECT_TRUE(records.Match(kA));
    ASSERT_EQ(records.Finish(kA), "");
    EXPECT_FALSE(records.Match(kA));
    EXPECT_TRUE(Names(records.Folder()).empty());
}

// A device with a name of its own (a simulated device's folder, a serial number) has records of
// its own: another device of the same model neither shows as unfinished by them nor takes them
// away when its own update ends.
TEST(UnfinishedUpdateFolder, ARecordUnderADevicesOwnNameMatchesThatDeviceAlone) {
    auto temp = TempDir::Create();
    ASSERT_TRUE(temp);
    UnfinishedUpdateFolder records(temp->PathFor("veltro"));
    ASSERT_EQ(records.Begin(kSerial1), "");
    ASSERT_EQ(records.Begin(kFolder1), "");
    EXPECT_EQ(Names(records.Folder()).size(), 2u);

    struct Case {
        const char* name;
        DeviceKey key;
        std::optional<DeviceKeyKind> match;
    };
    const Case cases[] = {
        {"the serial number's device", kSerial1, DeviceKeyKind::Serial},
        {"another serial number", kSerial2, std::nullopt},
        {"the folder's device", kFolder1, DeviceKeyKind::DeviceFolder},
        {"another folder", kFolder2, std::nullopt},
        {"a serial number spelt as the folder", Named(DeviceKeyKind::Serial, kFolder1.name),
         std::nullopt},
        {"the serial number on another memory size",
         Named(DeviceKeyKind::Serial, "0001", 1011u, 0x1000000u), std::nullopt},
        {"the serial number, version unanswered",
         Named(DeviceKeyKind::Serial, "0001", std::nullopt), DeviceKeyKind::Serial},
        {"a device of the model without a name", kA, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(records.Match(c.key), c.match) << c.name;

    ASSERT_EQ(records.Finish(kSerial2), "");
    ASSERT_EQ(records.Finish(kFolder2), "");
    EXPECT_EQ(records.Match(kSerial1), DeviceKeyKind::Serial) << "another device's update ended";
    EXPECT_EQ(records.Match(kFolder1), DeviceKeyKind::DeviceFolder);
    ASSERT_EQ(records.Finish(kSerial1), "");
    EXPECT_FALSE(records.Match(kSerial1));
    EXPECT_EQ(records.Match(kFolder1), DeviceKeyKind::DeviceFolder);
}

// A record of the model alone, as a device without a serial number leaves it and as every record
// was kept before devices were told apart, may be any device's of that model: it counts for each,
// and the first of them whose update ends takes it away.
TEST(UnfinishedUpdateFolder, ARecordOfTheModelAloneCountsForEveryDeviceOfIt) {
    auto temp = TempDir::Create();
    ASSERT_TRUE(temp);
    UnfinishedUpdateFolder records(temp->PathFor("veltro"));
    fs::create_directories(records.Folder());
    std::ofstream(records.Folder() + "/unfinished-update-1011-8388608")
        << "firmwareVersion 1011\ncapacity 8388608\n";
    for (const DeviceKey& key : {kA, kSerial1, kSerial2, kFolder1}) {
        EXPECT_EQ(records.Match(key), DeviceKeyKind::Model) << key.name;
    }
    EXPECT_FALSE(records.Match(kB));
    EXPECT_FALSE(records.Match(Named(DeviceKeyKind::Serial, "0001", 1011u, 0x1000000u)));

    // The device's own record is the more telling one.
    ASSERT_EQ(records.Begin(kSerial1), "");
    EXPECT_EQ(records.Match(kSerial1), DeviceKeyKind::Serial);
    ASSERT_EQ(records.Finish(kSerial2), "");
    EXPECT_FALSE(records.Match(kSerial2));
    EXPECT_FALSE(records.Match(kA)) << "the record of the model went with the update that ended";
    EXPECT_EQ(records.Match(kSerial1), DeviceKeyKind::Serial);

    // A device without a name of its own keeps its record in the form above.
    ASSERT_EQ(records.Finish(kSerial1), "");
    ASSERT_EQ(records.Begin(kA), "");
    EXPECT_EQ(Names(records.Folder()), std::vector<std::string>{"unfinished-update-1011-8388608"});
    EXPECT_EQ(records.Match(kSerial2), DeviceKeyKind::Model);
}

// What the folder holds that the program cannot read counts for every device: the error is
// towards "unfinished", never towards "current".
TEST(UnfinishedUpdateFolder, WhatCannotBeReadCountsAsUnfinished) {
    auto temp = TempDir::Create();
    ASSERT_TRUE(temp);
    UnfinishedUpdateFolder records(temp->PathFor("veltro"));
    ASSERT_EQ(records.Begin(kOld), "");
    std::ofstream(records.Folder() + "/unfinished-update-garbled") << "";
    EXPECT_TRUE(records.Match(kA)) << "a record whose name does not parse";
    fs::remove(records.Folder() + "/unfinished-update-garbled");
    EXPECT_FALSE(records.Match(kA));

    // The file's name holds a hash of the device's name, the file the name itself, which decides.
    ASSERT_EQ(records.Begin(kSerial1), "");
    const std::string serialRecord = records.Folder() + "/" + Names(records.Folder()).back();
    std::ofstream(serialRecord) << "firmwareVersion 1011\ncapacity 8388608\nserial 0003\n";
    EXPECT_FALSE(records.Match(kSerial1)) << "the record names another device";

    if (::geteuid() == 0) {
        std::printf("skipped the unreadable folder: root reads it all the same\n");
        return;
    }
    fs::permissions(serialRecord, fs::perms::none);
    EXPECT_EQ(records.Match(kSerial1), DeviceKeyKind::Serial) << "a record that cannot be read";
    EXPECT_FALSE(records.Match(kSerial2)) << "its name is another device's all the same";
    fs::permissions(records.Folder(), fs::perms::none);
    EXPECT_TRUE(records.Match(kA)) << "a folder that cannot be listed";
    EXPECT_NE(records.Begin(kA), "");
    fs::permissions(records.Folder(), fs::perms::owner_all);
}

TEST(UnfinishedUpdateFolder, NoPlaceForARecordIsToldBeforeAnythingIsWritten) {
    auto temp = TempDir::Create();
    ASSERT_TRUE(temp);
    std::ofstream(temp->PathFor("taken")) << "a file where the folder would be";
    UnfinishedUpdateFolder records(temp->PathFor("taken/veltro"));
    EXPECT_NE(records.Begin(kA), "");
    EXPECT_NE(UnfinishedUpdateFolder("").Begin(kA), "");
    EXPECT_FALSE(UnfinishedUpdateFolder("").Match(kA));
}

// $XDG_STATE_HOME when it is an absolute path, else the home's ~/.local/state.
TEST(UserStateFolder, FollowsTheBaseDirectoryRules) {
    const std::string savedState = getenv("XDG_STATE_HOME") ? getenv("XDG_STATE_HOME") : "";
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ(UserStateFolder(), "/var/state/veltro");
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(UserStateFolder(), "/home/someone/.local/state/veltro");
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(UserStateFolder(), "/home/someone/.local/state/veltro");
    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
}

}  // namespace
}  // namespace veltro::platform
