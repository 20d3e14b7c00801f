#include <memory>
#include <utility>

#include "app/controller.h"
#include "app/fetch_package.h"
#include "app/update.h"
#include "texts/texts.h"
#include "update/archive.h"

namespace veltro {

void Controller::StartUpdate() {
    if (!IsConnected()) {
        view.ShowMessage(texts::kNotConnected, "", MessageIcon::Error);
        return Report(Operation::Update, Outcome::Refused(texts::kNotConnected, "no device"));
    }
    // One update at a time: a second press neither asks nor starts anything.
    if (IsUpdateRunning()) return;
    // Only data whose stamp a finished update wrote can be current: an erased stamp reads as
    // 2106, and an unfinished update's data hold whatever stamp lay where area3 now begins.
    const std::int32_t netVersion = state.versionCheck.netVersion;
    const std::int32_t dataVersion = Device().dataVersion;
    if (netVersion > 0 && dataVersion > 0 && dataVersion >= netVersion &&
        state.dataState == DataState::Stamped &&
        !view.AskYesNo(texts::kAlreadyCurrentQuestion, texts::kAppTitle)) {
        return Report(Operation::Update, Outcome::Declined());
    }
    // A check still running is stopped, not waited for: the package is the last good check's.
    if (state.versionCheck.running) StopVersionCheck();
    StartPlan();
}

// The update's plan runs on the device owner; the question it raises, if any, is asked here on
// the window's thread; its write is a second job. The device's thread never waits on a person.
void Controller::StartPlan() {
    operation = CancelSource();
    Change(change::UpdateStarted,
           state.chosenFile.empty() ? UpdateSource::Network : UpdateSource::File);
    auto update = std::make_shared<UpdateInFlight>(UpdateInFlight{MakeUpdateContext(), {}});
    DeviceJob(update->context.cancel, [this, update](DeviceLink& deviceLink) {
        update->context.hid = &deviceLink;
        update->context.session = deviceLink.Session();
        update->context.node = deviceLink.io.Opened();
        update->plan = PlanUpdate(update->context);
        if (update->plan.ended) return HandOver(std::move(*update->plan.ended));
        handOver.LeavePlan(update);
        OnWindowThread([this] { AskAndWrite(); });
    });
}

void Controller::AskAndWrite() {
    const std::shared_ptr<UpdateInFlight> update = handOver.TakePlan();
    if (!update) return;  // the closing has ended it
    const char* question = update->plan.Question();
    const bool yes = question == nullptr || view.AskYesNo(question, "");
    // Closed while the question was open: the device owner takes no more work.
    if (closed) {
        handOver.LeaveResult(AbandonUpdate(update->context, update->plan));
        return EndUpdate();
    }
    DeviceJob(update->context.cancel, [this, update, yes](DeviceLink&) {
        HandOver(WriteUpdate(update->context, update->plan, yes));
    });
}

void Controller::HandOver(UpdateResult result) {
    handOver.LeaveResult(std::move(result));
    OnWindowThread([this] { EndUpdate(); });
}

// Taken on the window's thread, so the update works on copies of the device record, the chosen
// file and the URL.
UpdateContext Controller::MakeUpdateContext() {
    const auto onWindowThread = [this](std::function<void()> work) {
        OnWindowThread(std::move(work));
    };
    // What the update does reaches the state on the window's thread, in the order it was told.
    const auto tell = [this](StateStep step) {
        OnWindowThread([this, step = std::move(step)] { Change(step); });
    };
    std::function<FetchedPackage(CancelToken)> fetch;
    std::function<std::string(const std::string&)> deleteTree;
    if (ArchiverHost* archivers = network.archivers) {
        deleteTree = [&tree = archivers->UnpackedFolders()](const std::string& folder) {
            return DeleteTree(tree, folder);
        };
        fetch = [archivers, url = state.versionCheck.packageUrl, onWindowThread, tell,
                 folder = network.privateFolder, bounds = network.bounds](CancelToken cancel) {
            FetchContext context{tell,           *archivers, folder, url, std::move(cancel),
                                 onWindowThread, {},         bounds};
            return FetchPackage(context);
        };
    }
    return UpdateContext{
        .hid = nullptr,  // the device owner's link, given to the update's jobs
        .device = Device(),
        .tell = tell,
        .counters = counters,
        .cancel = operation.get_token(),
        .session = 0,  // the link's, taken when the job starts
        .node = {},    // likewise
        .localFile = state.chosenFile,
        .packageUrl = state.versionCheck.packageUrl,
        .noPackageCause = state.versionCheck.NoPackageCause(),
        .onWindowThread = onWindowThread,
        .fetchPackage = std::move(fetch),
        .deleteTree = std::move(deleteTree),
        .unfinished = unfinishedUpdates,
    };
}

// The end of every update, on the window's thread: the update has let go of the device by now,
// so the window may identify it again, also while the final box is open.
void Controller::EndUpdate() {
    const std::optional<UpdateResult> result = handOver.TakeResult();
    if (!result) return;
    const Outcome& outcome = result->outcome;
    if (closed) return Report(Operation::Update, outcome);
    switch (outcome.kind) {
        case OutcomeKind::Done:
            // The bar ends at 100.00 % before the box, as the last refresh of the writing: the
            // update counted its last bytes as it ended.
            RefreshProgress();
            Change(change::UpdateEnded, false);
            RefreshConnectionState();
            view.ShowMessage(texts::kUpdateDone, texts::kAppTitle, MessageIcon::Information);
            break;
        case OutcomeKind::Declined:
            Change(change::UpdateEnded, false);
            break;
        default:
            Change([wrote = result->wroteToDevice](ProgramState& s) {
                change::UpdateEnded(s, true);
                if (wrote) change::UpdateLeftUnfinished(s);
            });
            view.ShowMessage(outcome.text, "", MessageIcon::Error);
            if (!result->folderToOpen.empty()) view.OpenFolder(result->folderToOpen);
            break;
    }
    Report(Operation::Update, outcome);
}

void Controller::RefreshProgress() {
    Change(change::WriteProgress, counters.bytesDone.load(), counters.bytesTotal.load());
}

}  // namespace veltro
