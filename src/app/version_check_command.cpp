#include <filesystem>

#include "app/controller.h"
#include "texts/texts.h"

namespace veltro {

void Controller::SetNetwork(std::string folder, ArchiverHost* archiverHost, VersionHosts hosts,
                            TransferBounds bounds) {
    network = {std::move(folder), archiverHost, std::move(hosts), bounds};
}

std::string Controller::TempPathFor(const std::string& name) const {
    return (std::filesystem::path(network.privateFolder) / name).string();
}

// The check runs on the checker's thread and hands its result back as a task; the window's
// thread never waits for it. A check of an earlier connection that still runs is asked to stop
// and runs out before this one begins; its result is not this check's and is dropped.
void Controller::StartVersionCheck() {
    std::string url = ChooseVersionUrl(Device().brandBlock, network.versionHosts);
    if (url.empty() || network.privateFolder.empty()) {
        return Change(change::VersionCheckNotStarted, std::move(url));
    }
    Change(change::VersionCheckStarted, url);
    // Only the accepted answer's length reaches the window: the bar's range, as for a package;
    // the check's percentage and speed are not shown.
    versionChecker.Start(
        {std::move(url), TempPathFor(kVersionFileName), network.bounds},
        {.started = [this](std::uint32_t length) { Change(change::DownloadStarted, length); },
         .ended = [this](VersionCheckResult result) { VersionCheckEnded(std::move(result)); }});
}

void Controller::VersionCheckEnded(VersionCheckResult result) {
    // Stopped by the update button, which goes on with what the last good check found.
    if (closed || !state.versionCheck.running) return;
    if (!result.notStarted.empty()) {
        std::string cause = "the version check could not start: " + result.notStarted;
        while (cause.ends_with('\n')) cause.pop_back();
        Change(change::VersionCheckCouldNotStart, result.notStarted, std::move(cause));
        return Report(Operation::VersionCheck, std::move(result.outcome));
    }
    Change(change::VersionCheckEnded);
    Outcome& outcome = result.outcome;
    if (outcome.kind == OutcomeKind::Cancelled) return Report(Operation::VersionCheck, outcome);
    if (result.file) Change(change::VersionFileRead, *result.file, result.line1, IsConnected());
    if (outcome.Succeeded()) {
        Change(change::VersionCheckSucceeded);
    } else {
        Change(change::VersionCheckFailed, outcome.text, outcome.detail);
    }
    Report(Operation::VersionCheck, std::move(outcome));
}

// Ends the running check for the window at once; its transfer stops on its own thread, and its
// result, when it comes, changes nothing.
void Controller::StopVersionCheck() {
    versionChecker.Stop();
    Change(change::VersionCheckEnded);
}

}  // namespace veltro
