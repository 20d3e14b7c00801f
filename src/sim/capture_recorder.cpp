/*
 * Wraps another HID backend and writes each open, each close, each write and each read worth
 * keeping to a capture as one line. Enumerate keeps the inner backend's last listing, so that Open
 * can copy the serial number and state folder of the path it opens into the Open event. Each
 * successful open gets the next connection number and a RecordingConnection. That connection
 * forwards to the inner one and records every write, every kept read and its own close under that
 * number. One mutex guards the stream's lines, the listing and the counter.
 */
#include "sim/capture_recorder.h"

#include <algorithm>

#include "device/utf8_path.h"

namespace veltro::sim {

namespace {

class RecordingConnection : public HidConnection {
  public:
    RecordingConnection(CaptureRecorder& recorder, std::unique_ptr<HidConnection> inner, int number)
        : recorder(recorder), inner(std::move(inner)), number(number) {}
    ~RecordingConnection() override {
        // The inner handle is released before the Close is written, so the line comes only after
        // the device has been closed.
        inner.reset();
        CaptureEvent event;
        event.kind = CaptureEventKind::Close;
        event.connection = number;
        recorder.Record(std::move(event));
    }

    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int timeoutMs) override {
        const bool ok = inner->Write(report, length, transferred, timeoutMs);
        Record(CaptureEventKind::Write, ok, report, length);
        return ok;
    }
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred, int timeoutMs,
              const CancelToken& cancel) override {
        // Reads into a local count so the length can be recorded even when the caller passes no
        // transferred pointer.
        std::uint32_t n = 0;
        const bool ok = inner->Read(report, capacity, &n, timeoutMs, cancel);
        if (transferred) *transferred = n;
        // A look without waiting that found nothing (the link drains stale replies before each
        // command) says nothing about the device; a replay answers it the same way unrecorded.
        // Nor does a wait that the host gave up.
        const bool cancelled = !ok && inner->LastError().kind == HidIoErrorKind::Cancelled;
        if ((ok || timeoutMs > 0) && !cancelled) {
            // The recorded length is clipped to capacity in case the inner backend reports more
            // bytes than fit in the buffer.
            Record(CaptureEventKind::Read, ok, report, std::min<std::size_t>(n, capacity));
        }
        return ok;
    }
    HidIoError LastError() const override { return inner->LastError(); }

  private:
    void Record(CaptureEventKind kind, bool ok, const std::uint8_t* report, std::size_t length) {
        CaptureEvent event;
        event.kind = kind;
        event.connection = number;
        event.ok = ok;
        // The error is taken right after the inner call, before a later call on this connection
        // could replace it.
        if (!ok) event.error = inner->LastError();
        event.report.assign(report, report + length);
        recorder.Record(std::move(event));
    }

    CaptureRecorder& recorder;
    std::unique_ptr<HidConnection> inner;
    const int number;
};

}  // namespace

std::unique_ptr<CaptureRecorder> CaptureRecorder::Create(HidBackend& inner,
                                                         const std::filesystem::path& path,
                                                         std::string* error) {
    // Truncated, so a new recording never appends to an old capture.
    auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*file) {
        *error = "cannot write the capture " + Utf8FromPath(path);
        return nullptr;
    }
    auto recorder = std::make_unique<CaptureRecorder>(inner, *file);
    // The recorder keeps alive the stream it writes to; the constructor has already written the
    // header through the reference.
    recorder->file = std::move(file);
    return recorder;
}

CaptureRecorder::CaptureRecorder(HidBackend& inner, std::ostream& out) : inner(inner), out(out) {
    out << CaptureHeaderLine() << '\n' << std::flush;
}

std::vector<HidInterfaceInfo> CaptureRecorder::Enumerate() {
    std::vector<HidInterfaceInfo> found = inner.Enumerate();
    std::lock_guard lock(lineMutex);
    listed = found;
    return found;
}

std::unique_ptr<HidConnection> CaptureRecorder::Open(const std::string& path, HidOpenError* error) {
    HidOpenError why;
    auto connection = inner.Open(path, &why);
    if (error) *error = why;
    CaptureEvent event;
    event.kind = CaptureEventKind::Open;
    event.path = path;
    {
        std::lock_guard lock(lineMutex);
        const auto node = std::find_if(listed.begin(), listed.end(),
                                       [&](const auto& info) { return info.path == path; });
        if (node != listed.end()) {
            event.serialNumber = node->serialNumber;
            event.stateFolder = node->stateFolder;
        }
    }
    // A failed open is written with connection 0 and takes no number, so numbers follow successful
    // opens only.
    event.ok = connection != nullptr;
    event.openError = why.kind;
    if (!connection) {
        Record(std::move(event));
        return nullptr;
    }
    {
        std::lock_guard lock(lineMutex);
        event.connection = ++connections;
    }
    // Record gets a copy because event.connection is still needed for the wrapper.
    Record(event);
    return std::make_unique<RecordingConnection>(*this, std::move(connection), event.connection);
}

void CaptureRecorder::Record(CaptureEvent event) {
    std::lock_guard lock(lineMutex);
    // The time is taken inside the lock, so the ms values never decrease from one line to the
    // next.
    event.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out << CaptureEventLine(event) << '\n' << std::flush;
}

}  // namespace veltro::sim
