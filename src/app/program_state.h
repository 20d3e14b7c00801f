#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "app/record_part.h"
#include "app/unfinished_updates.h"
#include "device/hid_backend.h"
#include "identity/device_info.h"
#include "identity/settings_record.h"
#include "publisher/version_check.h"

namespace veltro {

// The program's state as one value. The window's thread alone changes it (program_state.cpp
// holds every change); the window and the command line render what it is at a moment, so no
// caption, button or bar can disagree with it, and nothing on screen is ever read back.
//
// The device and what the program does with it are two parts, because they move apart: a device
// can be pulled while an update still winds down, and plugged in again before that update has
// shown its end. The version check is a third, since it runs on the network beside the device.

// The device, as far as the program knows it.
enum class DeviceStage {
    Starting,    // before the start-up sequence
    NoDevice,    // none open (none plugged, identification gave up, or access denied)
    Connecting,  // opened; identified when the identification timer fires
    Identified,  // its record is known
};

// What the program does with the device.
enum class Activity {
    Idle,
    Configuring,  // the configuration dialog is open over the window
    Updating,     // from the update button until the window has shown the update's end
    Closing,      // the closing sequence runs; nothing is rendered any more
};

enum class UpdateSource { File, Network };

// What the progress bar measures; the command line draws a measure of its own from it.
enum class BarActivity { None, Download, Unpack, Write };

struct ProgressBar {
    BarActivity activity = BarActivity::None;
    std::uint32_t range = 100;
    std::uint32_t position = 0;
    std::string text;
    // Refreshes of the write's text since the writing began; six make about a second.
    std::uint32_t ticks = 0;
    bool operator==(const ProgressBar&) const = default;
};

// What the data on an identified device can be taken for.
enum class DataState {
    Stamped,     // area3's stamp names the date of the data
    Unread,      // no stamp: the info block places no area3, or its block went unanswered
    Erased,      // the stamp is erased memory (0xFFFFFFFF): no update that finished wrote it
    Unfinished,  // an update of this device began writing and did not finish
};

// What the status line tells.
enum class StatusKind {
    ChooseFile,       // nothing chosen yet
    ChosenFile,       // the update file the user chose (detail: its path)
    FetchingVersion,  // the version check runs
    NetVersion,       // the version file's first line (detail), after a good check
    Problem,          // a version check that could not start or failed (detail: the text)
    AccessDenied,     // a device is plugged that this user may not open
    InUse,            // another program holds the device (detail: which, where it is known)
    ReplugDevice,     // the device did not answer the first command of its connection
};

struct StatusNote {
    StatusKind kind = StatusKind::ChooseFile;
    std::string detail;
    bool operator==(const StatusNote&) const = default;
};

// What the program knows of the publisher's version file for the device, and whether it is
// asking for it.
struct VersionCheckState {
    bool running = false;
    // Where the version file is asked for; empty when the device's brand publishes none.
    std::string versionUrl;
    // The version file's first line as a number: kNoNetVersion when none is known or the last
    // check failed, 0 while a check runs or for a first line without a number.
    std::int32_t netVersion = kNoNetVersion;
    // The package the last good check found: what an update from the network fetches.
    std::string packageUrl;
    // What the last check left for an update without a package (see NoPackageCause).
    std::string cause;

    // Why no package is known ("" while one is): what an update from the network is told when
    // it has none to fetch.
    std::string NoPackageCause() const;
    bool operator==(const VersionCheckState&) const = default;
};

// What the last identification read of the device. The fields a query could not fill keep their
// last values; the ones a missing device invalidates are cleared when it goes.
struct DeviceRecord {
    DeviceInfo info;
    // What it could not read ("firmware version", "capacity", "data stamp"): the record holds
    // stand-in values there.
    std::vector<RecordPart> unreadParts;
    // The kind of key under which it found a record of an unfinished update of the device.
    std::optional<DeviceKeyKind> unfinishedMatch;
};

struct ProgramState {
    bool started = false;  // the start-up sequence has run
    DeviceStage device = DeviceStage::Starting;
    // The node of the device that is open: only its own removal closes it, never another's.
    std::string devicePath;
    Activity activity = Activity::Idle;
    VersionCheckState versionCheck;
    DeviceRecord record;
    // What the caption may say of the data: an unfinished update names no version.
    DataState dataState = DataState::Unread;
    // The update file the user chose; it stays across unplugging until another is chosen.
    std::string chosenFile;
    StatusNote status;
    // The events that offer "更新" happened since the last that withdrew it (a file chosen, a
    // good version file, an identification with something to write, an update's end); the
    // device's stage and the activity decide whether it can be pressed.
    bool updateOffered = false;
    UpdateSource updateSource = UpdateSource::File;
    ProgressBar bar;
    // How each operation last ended; nothing on screen is drawn from it.
    std::map<Operation, Outcome> outcomes;
};

namespace change {

// Every change of the state. Each is a small step named after the event that makes it.
void Started(ProgramState& state);
void DeviceOpened(ProgramState& state, std::string path = {});
// No device open; accessDenied when one is plugged that this user may not open. What the record
// held of the device that is gone is forgotten.
void DeviceMissing(ProgramState& state, bool accessDenied);
// No device open: the one plugged is held by another program.
void DeviceInUse(ProgramState& state, const DeviceHolder& holder);
// A device that opens ends the access or re-plug advice or the note of the other program, back to
// what the line showed before it.
void AccessRegained(ProgramState& state);
// What an identification read, whether it succeeded or not.
void DeviceRead(ProgramState& state, DeviceRecord record);
// stampDate: the date of the data (yyyymmdd), empty when the stamp could not be read; data that
// an update left half written have no version, whatever stamp they happen to hold.
void Identified(ProgramState& state, const std::string& stampDate, DataState dataState,
                bool offerUpdate);
// The device took the settings record the window wrote.
void SettingsWritten(ProgramState& state, const Block& settings);
// Identification gave up on a device that did not answer the first command of its connection:
// it may still be inside a transfer that an earlier program left half done.
void DeviceSilent(ProgramState& state);
void FileChosen(ProgramState& state, std::string path);
// No check starts for the device: its brand publishes no version file (an empty versionUrl), or
// there is no folder to fetch it to.
void VersionCheckNotStarted(ProgramState& state, std::string versionUrl);
void VersionCheckStarted(ProgramState& state, std::string versionUrl);
// cause: what an update without a package is told.
void VersionCheckCouldNotStart(ProgramState& state, std::string text, std::string cause);
// The check's transfer ended or was stopped; the status line is told separately by what the
// file said.
void VersionCheckEnded(ProgramState& state);
void VersionFileRead(ProgramState& state, const VersionFile& file, std::string line1,
                     bool offerUpdate);
// The check ended with a version file whose second line names no package, or with one that
// does; the cause is what an update is told when there is none.
void VersionCheckSucceeded(ProgramState& state);
void VersionCheckFailed(ProgramState& state, std::string text, std::string detail);
void ConfigureStarted(ProgramState& state);
void ConfigureEnded(ProgramState& state);
void UpdateStarted(ProgramState& state, UpdateSource source);
void DownloadStarted(ProgramState& state, std::uint32_t length);
// The bar's range is the announced length (0 when none was announced).
void DownloadProgress(ProgramState& state, std::uint32_t received, std::uint64_t speedTimes100000);
// The package has arrived whole: the bar is full.
void DownloadFinished(ProgramState& state);
void DownloadFailedText(ProgramState& state, std::string text);
void UnpackStarted(ProgramState& state);
void WritingStarted(ProgramState& state, std::uint32_t total, std::string text);
// One refresh of the write's progress: the text is made from the refreshes counted so far.
void WriteProgress(ProgramState& state, std::uint32_t bytesDone, std::uint32_t bytesTotal);
// The update's end as the window shows it; failed clears the bar.
void UpdateEnded(ProgramState& state, bool failed);
// An update that wrote to the device ended without success: the device, while still open, holds
// partly new data, which have no version.
void UpdateLeftUnfinished(ProgramState& state);
void OperationEnded(ProgramState& state, Operation operation, Outcome outcome);
void Closing(ProgramState& state);
// The closing sequence has let the device go.
void Closed(ProgramState& state);

}  // namespace change

}  // namespace veltro
