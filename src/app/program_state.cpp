/*
 * Each function in namespace change applies one event to the ProgramState value, and the window
 * then renders the whole state. Several are built on others: DeviceInUse and DeviceSilent start
 * from DeviceMissing and then set their own status note, and DownloadFinished reuses
 * DownloadProgress. The status note, updateOffered and the bar are shared by the device, version
 * check and update events, so a later event overwrites what an earlier one wrote there.
 */
#include "app/program_state.h"

#include <algorithm>
#include <utility>

#include "app/progress_text.h"
#include "publisher/version_check.h"
#include "texts/texts.h"

namespace veltro {

// The window's own text for an update without a package says only to choose a file; the cause
// lies with the version check, or with the brand, which has none.
std::string VersionCheckState::NoPackageCause() const {
    // A known package leaves nothing to explain, so the empty string stands for "a package
    // exists".
    if (!packageUrl.empty()) return {};
    // An empty versionUrl is what VersionCheckNotStarted records for a brand without a version
    // file, and it is tested before cause.
    if (versionUrl.empty()) return "no version file is published for this device's brand";
    return cause;
}

namespace change {

void Started(ProgramState& state) {
    state.started = true;
    state.status = {StatusKind::ChooseFile, {}};
    // Resets the whole check, so netVersion returns to kNoNetVersion and packageUrl and cause
    // empty.
    state.versionCheck = {};
    state.updateOffered = false;
}

void DeviceOpened(ProgramState& state, std::string path) {
    state.device = DeviceStage::Connecting;
    state.devicePath = std::move(path);
}

void DeviceMissing(ProgramState& state, bool accessDenied) {
    state.device = DeviceStage::NoDevice;
    state.devicePath.clear();
    state.dataState = DataState::Unread;
    // The blocks are zeroed and dataVersion set to -1, so nothing of the gone device is shown; the
    // record's other fields keep their last values.
    state.record.info.brandBlock.fill(0);
    state.record.info.settingsBlock.fill(0);
    state.record.info.dataVersion = -1;
    state.updateOffered = false;
    // Without accessDenied the status line stays as it was, and DeviceInUse and DeviceSilent then
    // set their own.
    if (accessDenied) state.status = {StatusKind::AccessDenied, {}};
}

void DeviceInUse(ProgramState& state, const DeviceHolder& holder) {
    DeviceMissing(state, false);
    std::string named;
    // The holder is named only when its process id is positive: program x with pid 4321 gives x
    // followed by the process-id text and 4321 in full-width parentheses; with no program name,
    // only the process-id text and the number.
    if (holder.pid > 0) {
        const std::string pid = std::string(texts::kProcessId) + " " + std::to_string(holder.pid);
        named = holder.program.empty() ? pid : holder.program + "（" + pid + "）";
    }
    // A pid of 0 or less leaves the detail empty.
    state.status = {StatusKind::InUse, std::move(named)};
}

void AccessRegained(ProgramState& state) {
    // Only the three device-access notes are undone; a version-check note or a chosen-file note
    // already on the line stays.
    if (state.status.kind != StatusKind::AccessDenied && state.status.kind != StatusKind::InUse &&
        state.status.kind != StatusKind::ReplugDevice) {
        return;
    }
    // chosenFile survives unplugging, so the line returns to the chosen file when there is one.
    state.status = state.chosenFile.empty() ? StatusNote{StatusKind::ChooseFile, {}}
                                            : StatusNote{StatusKind::ChosenFile, state.chosenFile};
}

void DeviceRead(ProgramState& state, DeviceRecord record) {
    // Replaces the whole record, unreadParts and unfinishedMatch included.
    state.record = std::move(record);
}

void Identified(ProgramState& state, const std::string& stampDate, DataState dataState,
                bool offerUpdate) {
    state.device = DeviceStage::Identified;
    // dataVersion is the yyyymmdd text read as an integer; unfinished data or an empty stampDate
    // give 0. std::stoi throws on text without leading digits, so stampDate must be empty or
    // numeric.
    state.record.info.dataVersion =
        dataState == DataState::Unfinished || stampDate.empty() ? 0 : std::stoi(stampDate);
    state.dataState = dataState;
    // offerUpdate only ever sets the flag; an identification never withdraws an earlier offer.
    if (offerUpdate) state.updateOffered = true;
}

void DeviceSilent(ProgramState& state) {
    DeviceMissing(state, false);
    // Overwrites the status DeviceMissing left, so the line tells the user to replug.
    state.status = {StatusKind::ReplugDevice, {}};
}

void FileChosen(ProgramState& state, std::string path) {
    state.chosenFile = std::move(path);
    state.status = {StatusKind::ChosenFile, state.chosenFile};
    // Chosen while no device is open, the file is judged by the identification to come.
    if (state.device == DeviceStage::Connecting || state.device == DeviceStage::Identified) {
        state.updateOffered = true;
    }
}

void VersionCheckNotStarted(ProgramState& state, std::string versionUrl) {
    // Only the url is kept; running, netVersion and cause stay as Started left them.
    state.versionCheck.versionUrl = std::move(versionUrl);
}

void VersionCheckStarted(ProgramState& state, std::string versionUrl) {
    state.status = {StatusKind::FetchingVersion, {}};
    VersionCheckState& check = state.versionCheck;
    check.running = true;
    check.versionUrl = std::move(versionUrl);
    // 0 marks a running check, apart from kNoNetVersion; the preset cause is what an update
    // started before the check ends is told.
    check.netVersion = 0;
    check.cause = "the version check had not ended";
}

void VersionCheckCouldNotStart(ProgramState& state, std::string text, std::string cause) {
    // netVersion and packageUrl stay as an earlier check left them.
    state.status = {StatusKind::Problem, std::move(text)};
    state.versionCheck.running = false;
    state.versionCheck.cause = std::move(cause);
}

void VersionCheckEnded(ProgramState& state) {
    // Only the flag changes: status, netVersion, packageUrl and cause keep what the other
    // version-check steps set.
    state.versionCheck.running = false;
}

void VersionFileRead(ProgramState& state, const VersionFile& file, std::string line1,
                     bool offerUpdate) {
    state.status = {StatusKind::NetVersion, std::move(line1)};
    state.versionCheck.netVersion = file.version;
    // packageUrl is empty when the file names none; NoPackageCause then returns the cause
    // VersionCheckSucceeded sets.
    state.versionCheck.packageUrl = file.packageUrl;
    if (offerUpdate) state.updateOffered = true;
}

void VersionCheckSucceeded(ProgramState& state) {
    state.versionCheck.cause = "the version file names no package";  // told only when bare
}

void VersionCheckFailed(ProgramState& state, std::string text, std::string detail) {
    state.status = {StatusKind::Problem, std::move(text)};
    // packageUrl keeps what the last good check found.
    state.versionCheck.netVersion = kNoNetVersion;
    state.versionCheck.cause = "the version check failed: " + std::move(detail);
}

void ConfigureStarted(ProgramState& state) {
    state.activity = Activity::Configuring;
}

void ConfigureEnded(ProgramState& state) {
    // An end arriving while Updating or Closing leaves that activity alone.
    if (state.activity == Activity::Configuring) state.activity = Activity::Idle;
}

void UpdateStarted(ProgramState& state, UpdateSource source) {
    state.activity = Activity::Updating;
    // The bar keeps what it shows until the update's next step says what it measures now.
    state.bar.activity = BarActivity::None;
    state.updateSource = source;
    state.updateOffered = false;
}

void DownloadStarted(ProgramState& state, std::uint32_t length) {
    state.bar.activity = BarActivity::Download;
    state.bar.range = length;
    state.bar.position = 0;
}

// A version check's own transfer shows no speed: only a package's moves the bar.
void DownloadProgress(ProgramState& state, std::uint32_t received, std::uint64_t speedTimes100000) {
    // While a check runs the transfer is the version file's, so the bar keeps the package's
    // figures.
    if (state.versionCheck.running) return;
    state.bar.position = received;
    state.bar.text = DownloadSpeedText(state.bar.range, received, speedTimes100000);
}

void DownloadFinished(ProgramState& state) {
    // Passes the range as received with zero speed, so the bar reads full; like any progress, it
    // is skipped while a check runs.
    DownloadProgress(state, state.bar.range, 0);
}

void DownloadFailedText(ProgramState& state, std::string text) {
    state.bar.text = std::move(text);
}

void UnpackStarted(ProgramState& state) {
    state.bar.activity = BarActivity::Unpack;
    state.bar.position = 0;
    // The range stays from the download; only position and text restart.
    state.bar.text = texts::kUnpacking;
}

void WritingStarted(ProgramState& state, std::uint32_t total, std::string text) {
    // ticks restarts at 0, so the elapsed time WriteProgress shows counts from here.
    state.bar = {BarActivity::Write, total, 0, std::move(text), 0};
}

void WriteProgress(ProgramState& state, std::uint32_t bytesDone, std::uint32_t bytesTotal) {
    // Writing always begins with the bar showing kUpdating; a download text that arrived late
    // must not become the prefix.
    const std::uint32_t done = std::min(bytesDone, bytesTotal);
    state.bar.activity = BarActivity::Write;
    state.bar.range = bytesTotal;
    state.bar.position = done;
    // ticks is incremented first, so the first refresh counts one; with six per second, twelve
    // refreshes show 2 seconds.
    state.bar.text = ProgressText(texts::kUpdating, ++state.bar.ticks, done, bytesTotal);
}

void UpdateEnded(ProgramState& state, bool failed) {
    // Every end offers the update again; a failure keeps the range but zeroes position, text and
    // ticks.
    if (state.activity == Activity::Updating) state.activity = Activity::Idle;
    state.updateOffered = true;
    if (failed) state.bar = {BarActivity::None, state.bar.range, 0, {}, 0};
}

void SettingsWritten(ProgramState& state, const Block& settings) {
    state.record.info.settingsBlock = settings;
}

void UpdateLeftUnfinished(ProgramState& state) {
    // Nothing changes unless the device is still open, Connecting or Identified.
    if (state.device != DeviceStage::Connecting && state.device != DeviceStage::Identified) return;
    state.record.info.dataVersion = 0;
    // A connecting device gets its data state from the identification to come.
    if (state.device == DeviceStage::Identified) state.dataState = DataState::Unfinished;
}

void OperationEnded(ProgramState& state, Operation operation, Outcome outcome) {
    // Keeps one outcome per operation, the latest.
    state.outcomes[operation] = std::move(outcome);
}

void Closing(ProgramState& state) {
    state.activity = Activity::Closing;
}

void Closed(ProgramState& state) {
    // Only the stage changes; devicePath and the record keep their last values.
    state.device = DeviceStage::NoDevice;
}

}  // namespace change

}  // namespace veltro
