/*
 * Plays a loaded capture back as a HID backend. A single cursor, next, walks the event list under
 * a mutex. Open, Write and Read each take the upcoming event, check it against what the program
 * does and step past it when it matches. Each ReplayConnection carries the recorded connection
 * number and passes its calls, with a slot for its last error, to the replay's Write and Read. On
 * the first mismatch Diverge stores a message built with Describe. DivergenceAtEnd also reports
 * recorded events that the program never reached.
 */
#include "sim/capture_replay.h"

#include <algorithm>
#include <cstdio>

#include "device/hid_transport.h"

namespace veltro::sim {

namespace {

bool IsTimeout(const CaptureEvent& event) {
    return event.kind == CaptureEventKind::Read && !event.ok &&
           event.error.kind == HidIoErrorKind::Timeout;
}

bool IsReport(const CaptureEvent& event) {
    return event.kind == CaptureEventKind::Write || event.kind == CaptureEventKind::Read;
}

std::string Byte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Why a host report is not the recorded one; empty when it is.
std::string Difference(const std::vector<std::uint8_t>& recorded, const std::uint8_t* sent,
                       std::size_t length) {
    // Example: recorded {01 02 03} against sent {01 09 03} gives differs at byte 1, 0x09 against
    // 0x02; sent {01 02} gives differs at byte 2, 2 bytes against 3.
    const std::size_t common = std::min(recorded.size(), length);
    for (std::size_t i = 0; i < common; ++i) {
        if (sent[i] != recorded[i]) {
            return "differs at byte " + std::to_string(i) + ": the program sent " + Byte(sent[i]) +
                   ", the capture has " + Byte(recorded[i]);
        }
    }
    if (length == recorded.size()) return {};
    return "differs at byte " + std::to_string(common) + ": the program sent " +
           std::to_string(length) + " bytes, the capture has " + std::to_string(recorded.size());
}

class ReplayConnection : public HidConnection {
  public:
    ReplayConnection(CaptureReplay& replay, int number) : replay(replay), number(number) {}
    // The time-out goes unused because the capture's answer is there at once.
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int) override {
        return replay.Write(number, report, length, transferred, &lastError);
    }
    // A capture answers at once, so there is no wait for a cancellation to end.
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred, int,
              const CancelToken&) override {
        return replay.Read(number, report, capacity, transferred, &lastError);
    }
    HidIoError LastError() const override { return lastError; }

  private:
    CaptureReplay& replay;
    const int number;
    HidIoError lastError;
};

}  // namespace

std::unique_ptr<CaptureReplay> CaptureReplay::Load(const std::filesystem::path& path,
                                                   std::string* error) {
    std::vector<CaptureEvent> events;
    if (!LoadCapture(path, &events, error)) return nullptr;
    return std::make_unique<CaptureReplay>(std::move(events));
}

std::vector<HidInterfaceInfo> CaptureReplay::Enumerate() {
    std::vector<HidInterfaceInfo> found;
    // Only the event list, fixed at construction, is read here. Each path is listed once, with the
    // names from its first Open.
    for (const CaptureEvent& event : events) {
        if (event.kind != CaptureEventKind::Open) continue;
        const bool listed = std::any_of(found.begin(), found.end(),
                                        [&](const auto& info) { return info.path == event.path; });
        if (listed) continue;
        HidInterfaceInfo info{event.path, kVendorId, kProductId};
        info.serialNumber = event.serialNumber;
        info.stateFolder = event.stateFolder;
        found.push_back(std::move(info));
    }
    return found;
}

std::unique_ptr<HidConnection> CaptureReplay::Open(const std::string& path, HidOpenError* error) {
    std::lock_guard lock(mutex);
    // Set first, so every refused open, a divergence included, reports a reason other than None.
    if (error) *error = {HidOpenErrorKind::Other};
    const CaptureEvent* event = Upcoming(true);
    if (!divergence.empty()) return nullptr;
    if (!event) {
        Diverge("the program went on past the end of the capture with an open", nullptr);
        return nullptr;
    }
    if (event->kind != CaptureEventKind::Open || event->path != path) {
        Diverge("the program opened " + path + " where the capture has " + Describe(*event),
                nullptr);
        return nullptr;
    }
    // The cursor also moves on for a recorded failed open, which then returns nullptr with its
    // recorded reason.
    ++next;
    if (error) *error = {event->openError};
    if (!event->ok) return nullptr;
    return std::make_unique<ReplayConnection>(*this, event->connection);
}

bool CaptureReplay::Write(int connection, const std::uint8_t* report, std::size_t length,
                          std::uint32_t* transferred, HidIoError* error) {
    std::lock_guard lock(mutex);
    if (transferred) *transferred = 0;
    const CaptureEvent* event = Upcoming(true);
    // Checked in order: the event kind, then the bytes, then the connection, so a wrong report is
    // named before a wrong connection.
    if (!divergence.empty()) return Diverge({}, error);
    if (!event)
        return Diverge("the program went on past the end of the capture with a host report", error);
    if (event->kind != CaptureEventKind::Write) {
        return Diverge("the program sent a host report where the capture has " + Describe(*event),
                       error);
    }
    if (const std::string difference = Difference(event->report, report, length);
        !difference.empty()) {
        return Diverge(Describe(*event) + " " + difference, error);
    }
    if (event->connection != connection) {
        return Diverge(Describe(*event) + " went out on connection " + std::to_string(connection),
                       error);
    }
    ++next;
    *error = event->error;
    if (!event->ok) return false;
    // Difference has already made length equal to the recorded size, so the whole report counts as
    // sent.
    if (transferred) *transferred = static_cast<std::uint32_t>(length);
    return true;
}

bool CaptureReplay::Read(int connection, std::uint8_t* report, std::size_t capacity,
                         std::uint32_t* transferred, HidIoError* error) {
    std::lock_guard lock(mutex);
    if (transferred) *transferred = 0;
    // Time-outs are not passed over here: this read meets a recorded time-out and answers it as a
    // failed read with the recorded error.
    const CaptureEvent* event = Upcoming(false);
    if (!divergence.empty()) return Diverge({}, error);
    if (!event)
        return Diverge("the program went on past the end of the capture with a read", error);
    // Nothing recorded for this read yet: to the program the device is silent, as with a read
    // that timed out; whether it then does what the capture has next decides.
    if (event->kind != CaptureEventKind::Read || event->connection != connection) {
        *error = {HidIoErrorKind::Timeout, "the capture has no device report here"};
        // The cursor stays put, so the same event waits for the program's next call.
        return false;
    }
    ++next;
    // A recorded report longer than the buffer is cut to capacity; the event is consumed all the
    // same.
    const std::size_t n = std::min(event->report.size(), capacity);
    std::copy_n(event->report.begin(), n, report);
    if (transferred) *transferred = static_cast<std::uint32_t>(n);
    *error = event->error;
    return event->ok;
}

std::string CaptureReplay::Divergence() const {
    std::lock_guard lock(mutex);
    return divergence;
}

std::string CaptureReplay::DivergenceAtEnd() const {
    std::lock_guard lock(mutex);
    if (!divergence.empty()) return divergence;
    // Closes and time-outs left at the end are not counted as unreached, since neither needs the
    // program to act.
    for (std::size_t i = next; i < events.size(); ++i) {
        if (events[i].kind == CaptureEventKind::Close || IsTimeout(events[i])) continue;
        return "replay: the command ended before the capture did: " + Describe(events[i]) +
               " was never reached";
    }
    return {};
}

const CaptureEvent* CaptureReplay::Upcoming(bool passTimeouts) {
    // Example: with next on a Close, followed by a Read that timed out and then a Write,
    // Upcoming(true) stops at the Write and Upcoming(false) stops at the Read.
    while (next < events.size() && (events[next].kind == CaptureEventKind::Close ||
                                    (passTimeouts && IsTimeout(events[next])))) {
        ++next;
    }
    return next < events.size() ? &events[next] : nullptr;
}

bool CaptureReplay::Diverge(std::string what, HidIoError* error) {
    // Only the first message is kept, so later calls pass an empty what and leave it unchanged.
    // The call always returns false, for the caller to pass on.
    if (divergence.empty()) divergence = "replay: " + std::move(what);
    // The whole divergence is told once, when the command has ended; the link's failure
    // only points at it.
    if (error) *error = {HidIoErrorKind::IoError, "the program left the capture"};
    return false;
}

std::string CaptureReplay::Describe(const CaptureEvent& event) const {
    std::string text;
    if (IsReport(event)) {
        // Counted over both directions, so that the index finds the line in a trace as well.
        const auto index = std::count_if(&events.front(), &event, IsReport);
        text = (event.kind == CaptureEventKind::Write ? "host report " : "device report ") +
               std::to_string(index);
    } else if (event.kind == CaptureEventKind::Open) {
        text = "an open of " + event.path;
    } else {
        text = "a close";
    }
    // Connection 0, as on a failed open, is left out of the text.
    if (event.connection != 0) text += " on connection " + std::to_string(event.connection);
    return text + " (capture line " + std::to_string(event.line) + ")";
}

}  // namespace veltro::sim
