/*
 * Checks that RenderWindow derives the caption, status line, bar and button enables from a
 * ProgramState alone, with every state built only through the change:: calls a running program
 * would make. Started and Identified build the two states most rows begin from. A table test
 * covers each program state and enable rule. Smaller tests cover the template texts before
 * start-up, how an opening device takes back access advice, and the bar after an update ends.
 */
#include "app/window_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace veltro::test {
namespace {

constexpr const char* kTitle = "数据更新服务";
constexpr const char* kVersionUrl = "http://127.0.0.1/version.txt";
// A version file read as good, naming version 20261201 and a zip package; after VersionFileRead
// with it, the status line shows that network version.
const VersionFile kGoodFile{true, 20261201, "20261201\r\n", "http://127.0.0.1/p.zip"};

// The base every row starts from; without change::Started the window keeps its template texts (see
// BeforeStartUpTheTemplateTextsStay).
ProgramState Started() {
    ProgramState state;
    change::Started(state);
    return state;
}

// Opened and identified as stamped version 20130622. The rows show that offer decides the update
// button here: Identified(true) enables it and Identified(false) does not.
ProgramState Identified(bool offer) {
    ProgramState state = Started();
    change::DeviceOpened(state);
    change::Identified(state, "20130622", DataState::Stamped, offer);
    return state;
}

// One row per state of the program and per enable rule: the caption, the status line and the
// three buttons that can be off, all from the state alone.
TEST(RenderWindow, EveryStateHasItsCaptionStatusAndButtons) {
    // The state is a factory rather than a value, so each row builds a fresh ProgramState and no
    // row sees another's changes; name tags each failure.
    struct Row {
        const char* name;
        std::function<ProgramState()> state;
        std::string caption;
        std::string status;
        bool configure, update, open;
    };
    // Title, three spaces, the connected text, three more spaces, then the version read from the
    // device.
    const std::string identified = std::string(kTitle) + "   连接成功！   当前版本：20130622";
    const std::vector<Row> rows = {
        {"at start-up, before the device is looked for", Started, kTitle, "请选择更新文件", false,
         false, true},
        {"no device",
         [] {
             ProgramState s = Started();
             // false: nothing is plugged in, so the status keeps the start-up prompt.
             change::DeviceMissing(s, false);
             return s;
         },
         std::string(kTitle) + "   未连接硬件！", "请选择更新文件", false, false, true},
        {"a plugged device this user may not open",
         [] {
             ProgramState s = Started();
             // true: a device is present but cannot be opened, so the status carries the udev
             // advice instead of the prompt.
             change::DeviceMissing(s, true);
             return s;
         },
         std::string(kTitle) + "   未连接硬件！",
         "无权访问设备：请安装 udev 规则（70-veltro.rules）后重新插入", false, false, true},
        {"a plugged device that another program has",
         [] {
             ProgramState s = Started();
             // The holder's name and process number both appear in the status line.
             change::DeviceInUse(s, {"veltro-cli", 4242});
             return s;
         },
         std::string(kTitle) + "   未连接硬件！",
         "设备正被另一个程序使用：veltro-cli（进程号 4242）", false, false, true},
        {"a plugged device that a program the system does not name has",
         [] {
             ProgramState s = Started();
             // An empty holder drops the name and number but keeps the in-use text.
             change::DeviceInUse(s, {});
             return s;
         },
         std::string(kTitle) + "   未连接硬件！", "设备正被另一个程序使用", false, false, true},
        {"a plugged device that gave its first command no answer",
         [] {
             ProgramState s = Started();
             change::DeviceOpened(s);
             // Opened, but no answer to the first command: the caption falls back to the
             // not-connected text.
             change::DeviceSilent(s);
             return s;
         },
         std::string(kTitle) + "   未连接硬件！", "设备无应答：请拔下设备后重新插入", false, false,
         true},
        // The stamp such data hold names no version any file had; an erased stamp shows as it
        // reads.
        {"identified with an update that did not finish",
         [] {
             ProgramState s = Started();
             change::DeviceOpened(s);
             // The version is replaced by the unfinished text, and update is enabled because offer
             // is true.
             change::Identified(s, "20290401", DataState::Unfinished, true);
             return s;
         },
         std::string(kTitle) + "   连接成功！   当前版本：上次更新未完成", "请选择更新文件", true,
         true, true},
        {"identified with an erased stamp",
         [] {
             ProgramState s = Started();
             change::DeviceOpened(s);
             change::Identified(s, "21060207", DataState::Erased, false);
             return s;
         },
         std::string(kTitle) + "   连接成功！   当前版本：21060207", "请选择更新文件", true, false,
         true},
        {"the device gone after an unfinished update",
         [] {
             ProgramState s = Started();
             change::DeviceOpened(s);
             change::Identified(s, "20290401", DataState::Unfinished, true);
             // Unplugged and opened again: the earlier identification does not carry over, so the
             // caption shows connecting and configure and update are off until a new Identified.
             change::DeviceMissing(s, false);
             change::DeviceOpened(s);
             return s;
         },
         std::string(kTitle) + "    正在连接...", "请选择更新文件", false, false, true},
        {"connecting: the record is not known yet",
         [] {
             ProgramState s = Started();
             change::DeviceOpened(s);
             // A file chosen before identification shows its path in the status line straight
             // away.
             change::FileChosen(s, "/data/a.vup");
             return s;
         },
         std::string(kTitle) + "    正在连接...", "/data/a.vup", false, false, true},
        {"identified, nothing to update from", [] { return Identified(false); }, identified,
         "请选择更新文件", true, false, true},
        {"identified with a file", [] { return Identified(true); }, identified, "请选择更新文件",
         true, true, true},
        {"checking the version",
         [] {
             ProgramState s = Identified(false);
             // While the check runs, update and open are off and only configure stays on.
             change::VersionCheckStarted(s, kVersionUrl);
             return s;
         },
         identified, "正在获取网络版本，请稍候...", true, false, false},
        {"a good version file",
         [] {
             ProgramState s = Identified(false);
             change::VersionCheckStarted(s, kVersionUrl);
             change::VersionCheckEnded(s);
             // The good file enables update even though Identified(false) offered nothing.
             change::VersionFileRead(s, kGoodFile, "20261201", true);
             return s;
         },
         identified, "网络版本号：20261201", true, true, true},
        {"a failed check",
         [] {
             ProgramState s = Identified(false);
             change::VersionCheckStarted(s, kVersionUrl);
             change::VersionCheckEnded(s);
             // Only the first text reaches the status line; the HTTP detail does not.
             change::VersionCheckFailed(s, "获取版本失败！请使用本地文件更新！", "HTTP status 404");
             return s;
         },
         identified, "获取版本失败！请使用本地文件更新！", true, false, true},
        {"configuring",
         [] {
             ProgramState s = Identified(true);
             // Configuring turns off configure and update; open stays on.
             change::ConfigureStarted(s);
             return s;
         },
         identified, "请选择更新文件", false, false, true},
        {"updating from the network, the package downloaded",
         [] {
             ProgramState s = Identified(false);
             change::VersionFileRead(s, kGoodFile, "20261201", true);
             change::UpdateStarted(s, UpdateSource::Network);
             // This finished message comes during the update, so it neither changes the status nor
             // turns any button back on.
             change::VersionCheckEnded(s);  // the package transfer's finished message
             return s;
         },
         identified, "网络版本号：20261201", false, false, false},
        {"a file chosen while updating",
         [] {
             ProgramState s = Identified(true);
             change::UpdateStarted(s, UpdateSource::File);
             // The chosen path replaces the status, but all three buttons stay off while the
             // update runs.
             change::FileChosen(s, "/data/b.vup");
             return s;
         },
         identified, "/data/b.vup", false, false, false},
        {"unplugged while updating",
         [] {
             ProgramState s = Identified(true);
             change::UpdateStarted(s, UpdateSource::File);
             // Unplugging mid-update changes the caption, but open stays off until the update ends
             // (next row).
             change::DeviceMissing(s, false);
             return s;
         },
         std::string(kTitle) + "   未连接硬件！", "请选择更新文件", false, false, false},
        {"the update failed after an unplug",
         [] {
             ProgramState s = Identified(true);
             change::UpdateStarted(s, UpdateSource::File);
             change::DeviceMissing(s, false);
             // Ending the update, here as failed, gives open back while the device is still
             // missing.
             change::UpdateEnded(s, true);
             return s;
         },
         std::string(kTitle) + "   未连接硬件！", "请选择更新文件", false, false, true},
        {"identified again after a success",
         [] {
             ProgramState s = Identified(true);
             change::UpdateStarted(s, UpdateSource::File);
             change::UpdateEnded(s, false);
             // After a successful update the device is opened again, so the caption returns to
             // connecting.
             change::DeviceOpened(s);
             return s;
         },
         std::string(kTitle) + "    正在连接...", "请选择更新文件", false, false, true},
        {"after the re-identification",
         [] {
             ProgramState s = Identified(true);
             change::UpdateStarted(s, UpdateSource::File);
             change::UpdateEnded(s, false);
             change::DeviceOpened(s);
             // Update is enabled here even though this call passes false, unlike the
             // Identified(false) row.
             change::Identified(s, "20261201", DataState::Stamped, false);
             return s;
         },
         std::string(kTitle) + "   连接成功！   当前版本：20261201", "请选择更新文件", true, true,
         true},
    };
    // Each row's factory runs once, and all five fields are compared so that one failure does not
    // hide another.
    for (const Row& row : rows) {
        const WindowModel model = RenderWindow(row.state());
        EXPECT_EQ(model.caption, row.caption) << row.name;
        EXPECT_EQ(model.statusLine, row.status) << row.name;
        EXPECT_EQ(model.configureEnabled, row.configure) << row.name;
        EXPECT_EQ(model.updateEnabled, row.update) << row.name;
        EXPECT_EQ(model.openEnabled, row.open) << row.name;
    }
}

TEST(RenderWindow, BeforeStartUpTheTemplateTextsStay) {
    // A default ProgramState that never went through change::Started.
    const WindowModel model = RenderWindow(ProgramState{});
    EXPECT_FALSE(model.started);
    EXPECT_EQ(model.caption, kTitle);
    EXPECT_EQ(model.statusLine, "");

    // The group and button labels are set once the program has started.
    const WindowModel started = RenderWindow(Started());
    EXPECT_EQ(started.fileGroup, "更新文件");
    EXPECT_EQ(started.progressGroup, "更新进度");
    EXPECT_EQ(started.openText, "打开");
    EXPECT_EQ(started.closeText, "关闭");
    EXPECT_EQ(started.configureText, "配置");
    EXPECT_EQ(started.updateText, "更新");
}

// A device that opens takes the access or re-plug advice back, to the file that was chosen or
// to the start-up text; any other status stays.
TEST(RenderWindow, AccessAdviceGoesWhenTheDeviceOpens) {
    struct Row {
        const char* chosen;
        // Both advices are expected to give way in the same manner when access comes back.
        bool silent;  // the re-plug advice, else the access advice
        std::string status;
    };
    for (const Row& row :
         {Row{"", false, "请选择更新文件"}, Row{"/data/a.vup", false, "/data/a.vup"},
          Row{"", true, "请选择更新文件"}, Row{"/data/a.vup", true, "/data/a.vup"}}) {
        ProgramState s = Started();
        // The empty string means no file is chosen, so the status should return to the start-up
        // prompt.
        if (*row.chosen) change::FileChosen(s, row.chosen);
        if (row.silent) {
            change::DeviceSilent(s);
        } else {
            change::DeviceMissing(s, true);
        }
        // Brings back the chosen path or the prompt, depending on the row.
        change::AccessRegained(s);
        EXPECT_EQ(RenderWindow(s).statusLine, row.status) << row.chosen << " " << row.silent;
        // The in-use text set over the restored status is also taken back.
        change::DeviceInUse(s, {"veltro-cli", 4242});
        change::AccessRegained(s);
        EXPECT_EQ(RenderWindow(s).statusLine, row.status) << row.chosen << ", in use";
    }
    // A status that is no advice, here the network version, survives AccessRegained unchanged.
    ProgramState s = Started();
    change::VersionFileRead(s, kGoodFile, "20261201", false);
    change::AccessRegained(s);
    EXPECT_EQ(RenderWindow(s).statusLine, "网络版本号：20261201");
}

// A failed update empties the bar; a success leaves its last text.
TEST(RenderWindow, TheBarAfterAnUpdate) {
    // The same write, once ending in success and once in failure.
    for (const bool failed : {false, true}) {
        ProgramState s = Identified(true);
        change::UpdateStarted(s, UpdateSource::File);
        change::WritingStarted(s, 1000, "正在更新");
        // 70 of 1000 gives 7.00%; a single refresh counts as time 0.
        change::WriteProgress(s, 70, 1000);
        // failed clears both text and position; success leaves 7.00% and position 70.
        change::UpdateEnded(s, failed);
        const WindowModel model = RenderWindow(s);
        EXPECT_EQ(model.bar.text, failed ? "" : "已更新 7.00%   时间 0 秒") << failed;
        EXPECT_EQ(model.bar.position, failed ? 0u : 70u) << failed;
    }
}

}  // namespace
}  // namespace veltro::test
