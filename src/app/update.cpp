#include "app/update.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "build_settings.h"
#include "device/byte_order.h"
#include "device/utf8_path.h"
#include "identity/device_identity.h"
#include "texts/texts.h"
#include "update/memory_layout.h"
#include "update/update_file.h"
#include "update/update_file_reader.h"

namespace veltro {

namespace {

struct RegionWrite {
    std::uint8_t phase;
    Region UpdateTrailer::*region;
    std::uint32_t RegionAddresses::*address;
    bool scramble;
    std::uint8_t selector;
    bool retry;
};

// The data areas after the model image, in the order they are written.
constexpr RegionWrite kLaterAreas[] = {
    {kPhaseArea2, &UpdateTrailer::area2, &RegionAddresses::area2, true, kSelectorData, false},
    {kPhaseArea1, &UpdateTrailer::area1, &RegionAddresses::area1, false, kSelectorData, false},
    {kPhaseArea3, &UpdateTrailer::area3, &RegionAddresses::area3, true, kSelectorData, false},
    {kPhaseArea4, &UpdateTrailer::area4, &RegionAddresses::area4, false, kSelectorParam, false},
};

const char* PhaseName(std::uint8_t phase) {
    switch (phase) {
        case kPhaseArea0:
            return "area0";
        case kPhaseModelHeader:
            return "model header";
        case kPhaseModelImage:
            return "model image";
        case kPhaseArea2:
            return "area2";
        case kPhaseArea1:
            return "area1";
        case kPhaseArea3:
            return "area3";
        case kPhaseArea4:
            return "area4";
        default:
            return "layout";
    }
}

// What went wrong on the link, as far as the link knows.
std::string LinkCause(const FlashContext& flash) {
    if (!flash.notBegun.empty()) {
        return "nothing was written: the record of the update could not be kept: " + flash.notBegun;
    }
    if (!SameDevice(flash)) return "the device was unplugged";
    const std::string fault = DescribeLinkFault(flash.hid.LastFault());
    return fault.empty() ? "the region could not be read from the update file" : fault;
}

Outcome WriteFailed(const FlashContext& flash, std::uint8_t phase) {
    return Outcome::Failed(texts::kUpdateFailed,
                           std::string("write ") + PhaseName(phase) + ": " + LinkCause(flash));
}

void EraseReservedRegion(FlashContext& flash) {
    const std::uint32_t start = GetU32LE(&flash.device.infoBlock[info::kReservedStart]);
    const std::uint32_t length = GetU32LE(&flash.device.infoBlock[info::kReservedLength]);
    if (length == 0 || !SameDevice(flash) || !BeginWriting(flash)) return;
    // The erase is not judged: a reserved region that stays as it was does not fail the update.
    if (flash.hid.SendCommand(CMD_ERASE, start / kSectorSize, length / kSectorSize, 0,
                              kSelectorParam, 0)) {
        flash.hid.ReceiveReply(nullptr);
    }
}

Outcome WriteRegions(FlashContext& flash, UpdateFileReader& file, const UpdateTrailer& trailer,
                     const RegionAddresses& addresses) {
    if (trailer.area0.length != 0) {
        flash.writePhase = kPhaseArea0;
        if (flash.cancel.stop_requested() ||
            !WriteArea(flash, file, trailer.area0.offset, trailer.area0.length, 0, true,
                       kSelectorParam, true)) {
            return WriteFailed(flash, kPhaseArea0);
        }
    }
    if (trailer.modelImage.length != 0 &&
        (flash.cancel.stop_requested() || !WriteModelImage(flash, file, trailer))) {
        return WriteFailed(flash, flash.writePhase);
    }
    EraseReservedRegion(flash);
    for (const RegionWrite& w : kLaterAreas) {
        const Region& region = trailer.*w.region;
        if (region.length == 0) continue;
        flash.writePhase = w.phase;
        if (flash.cancel.stop_requested() ||
            !WriteArea(flash, file, region.offset, region.length, addresses.*w.address, w.scramble,
                       w.selector, w.retry)) {
            return WriteFailed(flash, w.phase);
        }
    }
    return Outcome::Done(texts::kUpdateDone);
}

Outcome PrepareFailed(int code, const FlashContext& flash, std::uint64_t total) {
    switch (code) {
        case kLayoutTooLarge:
            return Outcome::Refused(texts::kDataTooLong,
                                    "the regions (" + std::to_string(total) +
                                        " bytes) do not fit the device's memory of " +
                                        std::to_string(flash.device.capacity) + " bytes");
        case kLayoutCapacityUnknown:
            return Outcome::Failed(
                texts::kUpdateFailed,
                "the device did not report its memory size: " + LinkCause(flash));
        case kLayoutFirmwareUnknown:
            return Outcome::Failed(
                texts::kUpdateFailed,
                "the device did not report its firmware version: " + LinkCause(flash));
        default:
            return Outcome::Failed(texts::kUpdateFailed, "layout: " + LinkCause(flash));
    }
}

FlashContext Flash(UpdateContext& update) {
    return FlashContext{*update.hid,
                        update.device,
                        update.counters.bytesDone,
                        update.counters.writePhase,
                        update.session,
                        update.cancel,
                        // The key is taken as the device is known when the first write is due:
                        // with the firmware version asked again where identification lost it.
                        [&update] {
                            return update.unfinished
                                       ? update.unfinished->Begin(KeyOf(update.device, update.node))
                                       : std::string();
                        },
                        false,
                        {}};
}

// The update file: the chosen one, or the package fetched and unpacked; a failure when there is
// none.
std::optional<Outcome> OpenUpdateFile(UpdateContext& update, UpdatePlan& plan) {
    std::string path = update.localFile;
    if (path.empty()) {
        if (update.packageUrl.empty() || !update.fetchPackage) {
            std::string detail = "no local file chosen and no package known";
            if (!update.noPackageCause.empty()) detail += ": " + update.noPackageCause;
            return Outcome::Refused(texts::kChooseValidFile, std::move(detail));
        }
        plan.fetched = update.fetchPackage(update.cancel);
        if (plan.fetched.updateFile.empty()) return plan.fetched.failure;
        path = plan.fetched.updateFile;
    }
    // A folder opens for reading here, yet holds no update file: it is refused like a missing
    // file, not read as a malformed one.
    std::error_code kind;
    const bool regular = std::filesystem::is_regular_file(PathFromUtf8(path), kind);
    plan.file = std::make_unique<UpdateFileReader>(regular ? path : std::string());
    if (!plan.file->IsOpen()) {
        const std::string cause = regular ? std::strerror(errno) : "not a regular file";
        plan.file.reset();
        if (!plan.fetched.packagePath.empty()) std::remove(plan.fetched.packagePath.c_str());
        return Outcome::Refused(texts::kChooseValidFile, "cannot open " + path + ": " + cause);
    }
    return std::nullopt;
}

std::optional<Outcome> JudgeUpdateFile(UpdateContext& update, UpdatePlan& plan) {
    UpdateFileReader& file = *plan.file;
    const int code = ReadTrailer(file, update.device, plan.trailer);
    if (code != kTrailerOk) {
        return Outcome::Refused(std::string(texts::kFileFormatError) + std::to_string(code),
                                "update file trailer refused with code " + std::to_string(code) +
                                    " (file of " + std::to_string(file.Size()) + " bytes)");
    }
    if (!PassesBrandTest(plan.trailer)) {
        return Outcome::Refused(texts::kWrongBrand, "the file is made for another brand");
    }
    if (plan.trailer.TotalLength() == 0) {
        return Outcome::Refused(texts::kNoUpdateData, "all regions are empty");
    }
    return std::nullopt;
}

// The layout as planned, then the regions; wroteToDevice tells whether the device was changed.
UpdateResult Write(UpdateContext& update, UpdatePlan& plan) {
    UpdateResult result;
    FlashContext flash = Flash(update);
    RegionAddresses addresses;
    const int committed = CommitLayout(flash, plan.trailer, plan.layout, &addresses);
    result.wroteToDevice = flash.writingBegun;
    const std::uint64_t total = plan.trailer.TotalLength();
    if (committed != kLayoutReady) {
        result.outcome = PrepareFailed(committed, flash, total);
        return result;
    }
    update.counters.bytesDone = 0;
    update.counters.bytesTotal = static_cast<std::uint32_t>(total);
    update.tell([total = static_cast<std::uint32_t>(total)](ProgramState& state) {
        change::WritingStarted(state, total, texts::kUpdating);
    });
    result.outcome = WriteRegions(flash, *plan.file, plan.trailer, addresses);
    result.wroteToDevice = flash.writingBegun;
    return result;
}

void AddDetail(Outcome& outcome, const std::string& detail) {
    if (!outcome.detail.empty()) outcome.detail += "; ";
    outcome.detail += detail;
}

// The record of the update goes only once the device has taken its end: until then it is not
// known to hold the update whole.
void Succeed(UpdateContext& update, Outcome& outcome) {
    update.counters.bytesDone = update.counters.bytesTotal.load();
    // A device plugged again meanwhile did not take this update: it is not told it ended.
    if (!update.hid->connected || update.hid->Session() != update.session) {
        if (update.unfinished) {
            AddDetail(outcome,
                      "the device was unplugged before the end of the update was sent; "
                      "it shows as unfinished until an update ends on it");
        }
        return;
    }
    const bool confirmed = update.hid->Finish() == 1;
    if (!update.unfinished) return;
    if (!confirmed) {
        AddDetail(outcome, "the device did not confirm the end of the update (" +
                               DescribeLinkFault(update.hid->LastFault()) +
                               "); it shows as unfinished until an update ends on it");
        return;
    }
    if (const std::string stayed = update.unfinished->Finish(KeyOf(update.device, update.node));
        !stayed.empty()) {
        AddDetail(outcome, "the record of the unfinished update stayed: " + stayed);
    }
}

// The window's texts stay as they were; the detail keeps what the package left behind.
void RemoveUnpacked(UpdateContext& update, const std::string& folder, Outcome& outcome) {
    const std::string stayed = update.deleteTree(folder);
    if (stayed.empty()) return;
    AddDetail(outcome, "could not remove " + folder + ": " + stayed);
}

// A result that wrote nothing.
UpdateResult Ended(Outcome outcome) {
    UpdateResult result;
    result.outcome = std::move(outcome);
    return result;
}

// The end of every update, planned or written: the device told of a success, the unpacked
// package removed, the phase back to idle.
UpdateResult Finish(UpdateContext& update, UpdatePlan& plan, UpdateResult result) {
    result.folderToOpen = plan.fetched.folderToOpen;
    if (result.outcome.Succeeded()) Succeed(update, result.outcome);
    // Closed first: an open file cannot be removed everywhere.
    plan.file.reset();
    if (!plan.fetched.unpackFolder.empty() && update.deleteTree) {
        RemoveUnpacked(update, plan.fetched.unpackFolder, result.outcome);
    }
    update.counters.writePhase = kPhaseIdle;
    // The bar of an update that did not end well is cleared; its counts go with it, so that no
    // refresh shows them again.
    if (!result.outcome.Succeeded() && result.outcome.kind != OutcomeKind::Declined) {
        update.counters.bytesTotal = 0;
        update.counters.bytesDone = 0;
    }
    const bool failed =
        result.outcome.kind == OutcomeKind::Failed || result.outcome.kind == OutcomeKind::Refused;
    if (failed && update.cancel.stop_requested()) result.outcome.kind = OutcomeKind::Cancelled;
    return result;
}

}  // namespace

UpdatePlan PlanUpdate(UpdateContext& update) {
    UpdatePlan plan;
    std::optional<Outcome> failure = OpenUpdateFile(update, plan);
    if (!failure) failure = JudgeUpdateFile(update, plan);
    if (!failure) {
        FlashContext flash = Flash(update);
        plan.layout = PlanLayout(flash, plan.trailer);
        if (plan.layout.failure != kLayoutReady) {
            failure = PrepareFailed(plan.layout.failure, flash, plan.trailer.TotalLength());
        }
    }
    // A window closing meanwhile: nothing is asked and nothing written.
    if (!failure && update.cancel.stop_requested()) failure = Outcome::Cancelled();
    if (failure) plan.ended = Finish(update, plan, Ended(std::move(*failure)));
    return plan;
}

UpdateResult WriteUpdate(UpdateContext& update, UpdatePlan& plan, bool yes) {
    if (plan.ended) return *plan.ended;
    if (!yes) return Finish(update, plan, Ended(Outcome::Declined()));
    UpdateResult written = Write(update, plan);
    return Finish(update, plan, std::move(written));
}

UpdateResult AbandonUpdate(UpdateContext& update, UpdatePlan& plan) {
    if (plan.ended) return *plan.ended;
    return Finish(update, plan, Ended(Outcome::Cancelled()));
}

}  // namespace veltro
