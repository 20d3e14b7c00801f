/*
 * Turns one ProgramState into everything the main window shows. RenderWindow is a pure function of
 * the state: Caption picks the title's suffix from the device stage and data state, StatusText
 * turns the status note into its line, and DeviceAtHand decides whether configure and update are
 * enabled.
 */
#include "app/window_model.h"

#include "texts/texts.h"

namespace veltro {

namespace {

std::string Caption(const ProgramState& state) {
    const std::string title = texts::kAppTitle;
    // Only an identified device goes on to the connected caption; the other stages end with their
    // own suffix, and Starting shows the bare title.
    switch (state.device) {
        case DeviceStage::Starting:
            return title;
        case DeviceStage::NoDevice:
            return title + texts::kNotConnected;
        case DeviceStage::Connecting:
            return title + texts::kConnecting;
        case DeviceStage::Identified:
            break;
    }
    // Unfinished data gets the unfinished text where the number would stand, whatever the record's
    // version holds.
    if (state.dataState == DataState::Unfinished) {
        return title + texts::kConnected + texts::kCurrentVersion + texts::kLastUpdateUnfinished;
    }
    // No version is shown for data whose stamp could not be read.
    const std::int32_t version = state.record.info.dataVersion;
    // A version of 42 gives title, connected text, current-version text and "42"; 0 or a negative
    // version leaves the caption ending at the current-version text.
    return title + texts::kConnected + texts::kCurrentVersion +
           (version > 0 ? std::to_string(version) : std::string());
}

// The device's record is known and nothing else holds the device: the configuration holds it
// from its dialog until its record is written.
bool DeviceAtHand(const ProgramState& state) {
    return state.device == DeviceStage::Identified && state.activity == Activity::Idle;
}

}  // namespace

std::string StatusText(const StatusNote& status) {
    switch (status.kind) {
        case StatusKind::ChooseFile:
            return texts::kChooseFile;
        case StatusKind::FetchingVersion:
            return texts::kFetchingVersion;
        case StatusKind::NetVersion:
            return texts::kNetVersion + status.detail;
        case StatusKind::AccessDenied:
            return texts::kDeviceAccessDenied;
        case StatusKind::InUse:
            // A detail, when there is one, follows the in-use text after a full-width colon.
            return status.detail.empty() ? std::string(texts::kDeviceInUse)
                                         : texts::kDeviceInUse + std::string("：") + status.detail;
        case StatusKind::ReplugDevice:
            return texts::kReplugDevice;
        case StatusKind::ChosenFile:
        case StatusKind::Problem:
            break;
    }
    // ChosenFile and Problem carry their whole text in the detail, so it is shown as is.
    return status.detail;
}

WindowModel RenderWindow(const ProgramState& state) {
    WindowModel model;
    model.started = state.started;
    model.caption = Caption(state);
    model.bar = state.bar;
    // Before start-up only started, caption and bar are filled in; the other fields keep their
    // defaults, with open enabled and configure and update disabled.
    if (!model.started) return model;
    model.statusLine = StatusText(state.status);
    model.fileGroup = texts::kGroupFile;
    model.progressGroup = texts::kGroupProgress;
    model.openText = texts::kButtonOpen;
    model.closeText = texts::kButtonClose;
    model.configureText = texts::kButtonConfigure;
    model.updateText = texts::kButtonUpdate;
    model.configureEnabled = DeviceAtHand(state);
    model.updateEnabled = DeviceAtHand(state) && state.updateOffered;
    // Open stays enabled while configuring but not during an update or a running version check.
    model.openEnabled = state.activity != Activity::Updating && !state.versionCheck.running;
    return model;
}

}  // namespace veltro
