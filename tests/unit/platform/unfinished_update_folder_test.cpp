#include "platform/linux/unfinished_update_folder.h"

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

#include "platform/linux/temp_dir.h"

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

constexpr DeviceKey kA{1011u, 0x800000u};
constexpr DeviceKey kB{1011u, 0x1000000u};  // the same firmware, another memory size
constexpr DeviceKey kOld{1007u, 0x800000u};

// A record keeps a device's key; a key that lacks a part (an unanswered query at identification,
// or at the update's first write) matches whatever that part is.
TEST(UnfinishedUpdateFolder, ARecordMatchesItsDeviceAndWhereAPartIsUnknown) {
    auto temp = TempDir::Create();
    ASSERT_TRUE(temp);
    UnfinishedUpdateFolder records(temp->PathFor("state/veltro"));  // made on the way
    EXPECT_FALSE(records.Holds(kA)) << "no folder yet: no update ever began";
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
    for (const Case& c : cases) EXPECT_EQ(records.Holds(c.key), c.holds) << c.name;

    // Begun without a capacity, the record counts for every device of that firmware.
    ASSERT_EQ(records.Begin({1007u, std::nullopt}), "");
    EXPECT_TRUE(records.Holds({1007u, 0x400000u}));
    ASSERT_EQ(records.Finish({1007u, 0x400000u}), "");
    EXPECT_FALSE(records.Holds({1007u, 0x400000u}));
    EXPECT_TRUE(records.Holds(kA)) << "another device's record stays";

    ASSERT_EQ(records.Finish(kB), "");
    EXPECT_TRUE(records.Holds(kA));
    ASSERT_EQ(records.Finish(kA), "");
    EXPECT_FALSE(records.Holds(kA));
    EXPECT_TRUE(Names(records.Folder()).empty());
}

// What the folder holds that the program cannot read counts for every device: the error is
// towards "unfinished", never towards "current".
TEST(UnfinishedUpdateFolder, WhatCannotBeReadCountsAsUnfinished) {
    auto temp = TempDir::Create();
    ASSERT_TRUE(temp);
    UnfinishedUpdateFolder records(temp->PathFor("veltro"));
    ASSERT_EQ(records.Begin(kOld), "");
    std::ofstream(records.Folder() + "/unfinished-update-garbled") << "";
    EXPECT_TRUE(records.Holds(kA)) << "a record whose name does not parse";
    fs::remove(records.Folder() + "/unfinished-update-garbled");
    EXPECT_FALSE(records.Holds(kA));

    if (::geteuid() == 0) {
        std::printf("skipped the unreadable folder: root reads it all the same\n");
        return;
    }
    fs::permissions(records.Folder(), fs::perms::none);
    EXPECT_TRUE(records.Holds(kA)) << "a folder that cannot be listed";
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
    EXPECT_FALSE(UnfinishedUpdateFolder("").Holds(kA));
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
