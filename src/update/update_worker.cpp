/*
 * Writes an update file's regions to the connected device on a worker thread. UpdateWorker picks
 * the file, either the local one or a fetched package. CheckAndWrite reads and checks the trailer,
 * asks PrepareLayout for target addresses, resets the progress counters and hands WriteRegions the
 * regions in a fixed order. RunState collects an error text, a declined flag and folders, which
 * End uses to clean up, report and re-enable buttons. UpdateContext's atomics are shared with the
 * window thread, which draws progress from them. closing is checked before each region, so closing
 * the window stops the write between regions.
 */
#include "update/update_worker.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "app/texts.h"
#include "build_settings.h"
#include "device/byte_order.h"
#include "update/memory_layout.h"
#include "update/update_file.h"
#include "update/update_file_reader.h"

namespace veltro {

namespace {

enum class Outcome { Success, Declined, Failed };

// A run succeeded when error is empty and declined is false. End removes unpackFolder whatever the
// outcome.
struct RunState {
    std::string error;
    std::string folderToOpen;
    std::string unpackFolder;
    bool declined = false;
};

// The three buttons are disabled during an update and enabled again afterwards, so no second
// update or configuration starts meanwhile.
void EnableButtons(DialogView& view, bool enable) {
    view.EnableControl(kIdUpdate, enable);
    view.EnableControl(kIdConfigure, enable);
    view.EnableControl(kIdOpen, enable);
}

// Picks the update file: the local one, else the network package; empty on failure.
std::string ChooseUpdateFile(UpdateContext& c, RunState& s, FetchedPackage& fetched) {
    if (!c.localFile.empty()) return c.localFile;
    if (c.packageUrl.empty() || !c.fetchPackage) {
        s.error = texts::kChooseValidFile;
        return {};
    }
    // fetched belongs to the caller so UpdateWorker can still delete packagePath if the file will
    // not open. unpackFolder is recorded before the error check so End removes it after a failure
    // too.
    fetched = c.fetchPackage();
    s.unpackFolder = fetched.unpackFolder;
    if (!fetched.error.empty()) {
        s.error = fetched.error;
        s.folderToOpen = fetched.folderToOpen;
        return {};
    }
    return fetched.updateFile;
}

// One later area: which trailer region and which address field, through member pointers, plus the
// options passed to WriteArea.
struct RegionWrite {
    std::uint8_t phase;
    Region UpdateTrailer::*region;
    std::uint32_t RegionAddresses::*address;  // null: fixed address 0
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

void EraseReservedRegion(CHidCmd& hid, const Block& info) {
    const std::uint32_t start = GetU32LE(&info[layout_at::kReservedStart]);
    const std::uint32_t length = GetU32LE(&info[layout_at::kReservedLength]);
    // With nothing reserved, no erase is sent. Start and length become whole sectors by integer
    // division, so a partial sector is dropped.
    if (length == 0) return;
    // The erase is not judged: a reserved region that stays as it was does not fail the update.
    if (hid.SendCommand(CMD_ERASE, start / kSectorSize, length / kSectorSize, 0, kSelectorParam,
                        0)) {
        // The reply is read so that command and reply stay paired, but its content is not checked.
        hid.ReceiveReply(nullptr);
    }
}

bool WriteRegions(UpdateContext& c, FlashContext& flash, UpdateFileReader& file,
                  const UpdateTrailer& t, const RegionAddresses& addresses) {
    // area0 always goes to address 0, scrambled, with the parameter selector and with retry.
    if (t.area0.length != 0) {
        flash.writePhase = kPhaseArea0;
        if (c.closing || !WriteArea(flash, file, t.area0.offset, t.area0.length, 0, true,
                                    kSelectorParam, true)) {
            return false;
        }
    }
    // For the model image, length is the trailer's present word, not a byte count, and
    // WriteModelImage does the writing.
    if (t.modelImage.length != 0 && (c.closing || !WriteModelImage(flash, file, t))) return false;
    // The reserved region is erased after area0 and the model image and before the later areas,
    // even when all of those are empty.
    EraseReservedRegion(c.hid, c.device.infoBlock);
    for (const RegionWrite& w : kLaterAreas) {
        const Region& region = t.*w.region;
        if (region.length == 0) continue;
        flash.writePhase = w.phase;
        // A window that starts closing stops the write at the next region boundary, and the run
        // counts as failed.
        if (c.closing || !WriteArea(flash, file, region.offset, region.length, addresses.*w.address,
                                    w.scramble, w.selector, w.retry)) {
            return false;
        }
    }
    return true;
}

// Steps from the opened file to the last region; fills s.error or s.declined.
void CheckAndWrite(UpdateContext& c, RunState& s, UpdateFileReader& file) {
    UpdateTrailer trailer;
    // A non-OK code is appended to the format error text, so the message shows which check failed.
    const int code = ReadTrailer(file, c.device, trailer);
    if (code != kTrailerOk) {
        s.error = std::string(texts::kFileFormatError) + std::to_string(code);
        return;
    }
    // These are copied into the context before the brand test, so they hold this file's values
    // even when the brand is rejected.
    c.modelTableFormat = trailer.modelTableFormat;
    c.reservedSize = trailer.reservedSize;
    if (!PassesBrandTest(trailer)) {
        s.error = texts::kWrongBrand;
        return;
    }
    // A total of zero means no region carries data.
    const std::uint64_t total = trailer.TotalLength();
    if (total == 0) {
        s.error = texts::kNoUpdateData;
        return;
    }
    // FlashContext shares the context's counters and write phase. Its question callback shows a
    // yes/no box, which is how the layout step can end in kLayoutDeclined.
    FlashContext flash{c.hid,
                       c.device,
                       c.bytesDone,
                       c.writePhase,
                       [&c](const std::string& q) { return c.view.AskYesNo(q, ""); },
                       c.hid.Session()};
    RegionAddresses addresses;
    switch (PrepareLayout(flash, trailer, &addresses)) {
        case kLayoutReady:
            break;
        case kLayoutDeclined:
            s.declined = true;
            return;
        case kLayoutTooLarge:
            s.error = texts::kDataTooLong;
            return;
        default:
            s.error = texts::kUpdateFailed;
            return;
    }
    // The counters are reset only once the layout is ready, so the bar counts region writes alone.
    c.bytesDone = 0;
    c.progressTicks = 0;
    c.bytesTotal = static_cast<std::uint32_t>(total);
    c.view.SetProgressRange(0, static_cast<int>(total));
    c.view.SetProgressPos(0);
    c.view.SetProgressText(texts::kUpdating);
    if (!WriteRegions(c, flash, file, trailer, addresses)) s.error = texts::kUpdateFailed;
}

void Succeed(UpdateContext& c) {
    // bytesDone is set to the total here so the window thread's timer also sees completion.
    c.bytesDone = c.bytesTotal.load();
    // The final refresh runs where the timer's do, so no older percentage can be drawn over it,
    // and it is drawn before the final box. Progress messages still queued ahead of it are
    // counted first; the total is set again just before drawing, so the text ends at 100.00 %.
    auto drawn = std::make_shared<std::promise<void>>();
    std::future<void> done = drawn->get_future();
    // The promise lives in a shared_ptr, so the queued lambda keeps it alive even if the wait
    // below times out and this frame returns.
    c.onWindowThread(
        [drawn, refresh = c.refreshProgress, &done_ = c.bytesDone, &total = c.bytesTotal] {
            done_ = total.load();
            refresh();
            drawn->set_value();
        });
    // The wait lasts at most two seconds, so a window thread that never runs the work cannot stall
    // the worker.
    done.wait_for(std::chrono::seconds(2));
    // The HID session is finished after the final draw, then the connection state is refreshed on
    // the window thread.
    c.hid.Finish();
    c.onWindowThread(c.refreshConnectionState);
}

void End(UpdateContext& c, const RunState& s) {
    // The unpack folder is removed on every outcome, failures included.
    if (!s.unpackFolder.empty() && c.deleteTree) c.deleteTree(s.unpackFolder);
    c.writePhase = kPhaseIdle;
    // A declined update shows no message; only the buttons come back.
    if (s.declined) {
        EnableButtons(c.view, true);
    } else if (s.error.empty()) {
        c.view.ShowMessage(texts::kUpdateDone, texts::kAppTitle, MessageIcon::Information);
        EnableButtons(c.view, true);
    } else if (!c.closing) {
        c.bytesTotal = 0;
        c.bytesDone = 0;
        c.view.SetProgressText("");
        EnableButtons(c.view, true);
        c.view.ShowMessage(s.error, "", MessageIcon::Error);
        // Some fetch failures name a folder, which is opened after the error box.
        if (!s.folderToOpen.empty()) c.view.OpenFolder(s.folderToOpen);
    }
}

}  // namespace

// The model image and the five areas are counted; any other phase, idle included, is not.
bool IsCountedPhase(std::uint8_t phase) {
    switch (phase) {
        case kPhaseModelImage:
        case kPhaseArea1:
        case kPhaseArea2:
        case kPhaseArea3:
        case kPhaseArea0:
        case kPhaseArea4:
            return true;
        default:
            return false;
    }
}

std::string ProgressText(const std::string& prefix, std::uint32_t ticks, std::uint32_t bytesDone,
                         std::uint32_t bytesTotal) {
    // Six ticks count as one second, so 45 ticks show 7.
    const unsigned seconds = ticks / 6;
    char buffer[64];
    // Before any byte is done, the text is the prefix followed by the elapsed time.
    if (bytesDone == 0) {
        std::snprintf(buffer, sizeof buffer, " %d", static_cast<int>(seconds));
        return prefix + texts::kProgressTime + buffer + "   ";
    }
    std::string text = texts::kProgressUpdated;
    // For example, 512 of 2048 bytes prints " 25.00%".
    const double percent = static_cast<double>(bytesDone) / static_cast<double>(bytesTotal) * 100;
    std::snprintf(buffer, sizeof buffer, " %.02f%%   ", percent);
    text += buffer;
    std::snprintf(buffer, sizeof buffer, " %d ", static_cast<int>(seconds));
    return text + texts::kProgressTime + buffer + texts::kProgressSeconds;
}

void UpdateWorker(UpdateContext& c) {
    // The buttons are disabled first. End enables them again on every path except an error while
    // closing.
    EnableButtons(c.view, false);
    RunState s;
    FetchedPackage fetched;
    const std::string path = ChooseUpdateFile(c, s, fetched);
    if (!path.empty()) {
        UpdateFileReader file(path);
        if (!file.IsOpen()) {
            // The downloaded package is deleted when the file taken from it cannot be opened.
            if (!fetched.packagePath.empty()) std::remove(fetched.packagePath.c_str());
            s.error = texts::kChooseValidFile;
        } else {
            CheckAndWrite(c, s, file);
        }
    }
    // The success step runs only when there is no error and nothing was declined.
    if (s.error.empty() && !s.declined) Succeed(c);
    End(c, s);
}

}  // namespace veltro
