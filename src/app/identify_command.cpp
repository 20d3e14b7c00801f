/*
 * Identify runs IdentifyDevice as a device job under the operation's token, then posts its result
 * to the window's thread together with the connection number held at submission. Identified drops
 * a result that belongs to another connection or arrives after unplugging. On failure it keeps the
 * partial record, and for a device silent at first it adds replug advice. On success it stores the
 * record and the data's date, offers an update when a chosen file or the version check found
 * something, and starts a version check when no file is chosen.
 */
#include <string>
#include <utility>

#include "app/controller.h"
#include "app/file_exists.h"
#include "app/identify.h"
#include "app/replug_advice.h"
#include "texts/texts.h"

namespace veltro {

void Controller::Identify() {
    host.StopTimer(kTimerIdentify);
    // Closing cancels the operation's source, which ends the identification's device waits too.
    DeviceJob(operation.get_token(), [this, connection = link,
                                      request = IdentifyRequest{Device(), unfinishedUpdates}](
                                         DeviceLink& deviceLink) {
        OnWindowThread([this, connection, found = IdentifyDevice(deviceLink, request)]() mutable {
            Identified(connection, std::move(found));
        });
    });
}

void Controller::Identified(std::uint64_t connection, Identification identity) {
    if (connection != link || !IsConnected()) {
        return Report(Operation::Identify,
                      Outcome::Failed(texts::kNotConnected,
                                      "the device was unplugged while it was identified"));
    }
    if (!identity.outcome.Succeeded()) {
        // The failed identification closed the device; advancing the number makes any still-queued
        // result of this connection fail the check above.
        ++link;
        Change([&record = identity.record](ProgramState& s) {
            change::DeviceRead(s, std::move(record));
            change::DeviceMissing(s, false);
        });
        if (identity.silentAtFirst) {
            Change(change::DeviceSilent);
            identity.outcome.detail += std::string("; ") + kReplugAdvice;
        }
        return Report(Operation::Identify, std::move(identity.outcome));
    }
    const DataState dataState = identity.Data();
    const bool fileAtHand = !state.chosenFile.empty() && FileExists(state.chosenFile);
    const VersionCheckState& check = state.versionCheck;
    // An offer needs a chosen file that can still be opened, a network version above 0 or a known
    // package URL.
    const bool offer = fileAtHand || check.netVersion > 0 || !check.packageUrl.empty();
    Change([&](ProgramState& s) {
        change::DeviceRead(s, std::move(identity.record));
        change::Identified(s, identity.stampDate, dataState, offer);
    });
    Report(Operation::Identify, Outcome::Done());
    if (!state.chosenFile.empty()) return;
    StartVersionCheck();
}

}  // namespace veltro
