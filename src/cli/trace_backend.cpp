/*
 * Wraps a HID backend so that each enumerated interface, each open and each report crossing the
 * link is printed to a stream as it happens. TraceBackend forwards to the inner backend and wraps
 * every connection it opens in a TraceConnection. That connection forwards writes and reads, then
 * prints the report in hex. Where the bytes hold a well-formed frame, it adds the frame's meaning,
 * decoded as a command going out or a reply coming in.
 */
#include "cli/trace_backend.h"

#include <string>

#include "device/command_frame.h"
#include "device/device_link.h"
#include "device/link_fault.h"

namespace veltro::cli {

namespace {

// What a frame asks for, in the words of its command: the parameters mean different things to
// each command.
std::string FrameMeaning(const CommandFrame& f) {
    // Only reads, writes and erases have their parameters spelled out. Every other command leaves
    // params empty, so its text is the command's name plus, when it carries data, the data length.
    std::string text = CommandName(f.code);
    char params[96] = "";
    switch (f.code) {
        case CMD_READ:
        case CMD_WRITE:
            std::snprintf(params, sizeof params, " block %u count %u selector %u", f.param1,
                          f.param2, f.selector);
            break;
        case CMD_ERASE:
            std::snprintf(params, sizeof params, " sector %u count %u selector %u", f.param1,
                          f.param2, f.selector);
            break;
        default:
            break;
    }
    text += params;
    if (f.dataLength != 0) text += " data " + std::to_string(f.dataLength) + " bytes";
    return text;
}

// A reply carries the command it answers, its status and its result.
std::string ReplyMeaning(const CommandFrame& f) {
    // Status 0 is read as ok because that is the status ValidateReply accepts as success; any
    // other status shows as refused. For example, status 0 and result 512 give "NAME reply status
    // 0 (ok) result 512".
    return CommandName(f.code) + " reply status " + std::to_string(f.param1) +
           (f.param1 == 0 ? " (ok)" : " (refused)") + " result " + std::to_string(f.param2);
}

// The frame behind the report ID, when the report holds a well-formed one; data reports do not.
std::string Meaning(const char* direction, const std::uint8_t* report, std::uint32_t n) {
    // The report starts with its report ID byte, so a frame is decoded only when all kFrameSize
    // bytes after that byte are present.
    if (n < 1 + kFrameSize) return {};
    const CommandFrame frame = CommandFrame::Parse(report + 1);
    if (!frame.IsWellFormed()) return {};
    // Writes are traced with the direction "->" and reads with "<-", so the first character tells
    // a command from a reply.
    return direction[0] == '-' ? FrameMeaning(frame) : ReplyMeaning(frame);
}

void TraceReport(std::FILE* out, const char* direction, const std::uint8_t* report, std::uint32_t n,
                 bool ok) {
    std::string hex;
    char byte[4];
    // Each byte takes three characters, two hex digits and a blank; with the terminator they fill
    // the four-byte buffer.
    for (std::uint32_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, "%02x ", report[i]);
        hex += byte;
    }
    const std::string meaning = Meaning(direction, report, n);
    std::fprintf(out, "%s %s%u bytes: %s%s%s\n", direction, ok ? "" : "FAILED ", n, hex.c_str(),
                 meaning.empty() ? "" : "= ", meaning.c_str());
}

class TraceConnection : public HidConnection {
  public:
    TraceConnection(std::unique_ptr<HidConnection> inner, std::FILE* out)
        : inner(std::move(inner)), out(out) {}
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int timeoutMs) override {
        std::uint32_t n = 0;
        const bool ok = inner->Write(report, length, &n, timeoutMs);
        // The length traced is the one asked to be written, not the count the inner connection
        // reports; that count still goes back to the caller.
        TraceReport(out, "->", report, static_cast<std::uint32_t>(length), ok);
        if (transferred) *transferred = n;
        return ok;
    }
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred, int timeoutMs,
              const CancelToken& cancel) override {
        std::uint32_t n = 0;
        const bool ok = inner->Read(report, capacity, &n, timeoutMs, cancel);
        // Looks without waiting that found nothing would bury the trace.
        if (ok || timeoutMs > 0) TraceReport(out, "<-", report, n, ok);
        if (transferred) *transferred = n;
        return ok;
    }
    HidIoError LastError() const override { return inner->LastError(); }

  private:
    std::unique_ptr<HidConnection> inner;
    std::FILE* out;
};

}  // namespace

// The list is returned as found, after one line per interface giving its vendor and product IDs in
// four hex digits and its path.
std::vector<HidInterfaceInfo> TraceBackend::Enumerate() {
    auto found = inner.Enumerate();
    for (const auto& info : found) {
        std::fprintf(out, "hid %04x:%04x %s\n", info.vendorId, info.productId, info.path.c_str());
    }
    return found;
}

std::unique_ptr<HidConnection> TraceBackend::Open(const std::string& path, HidOpenError* error) {
    auto connection = inner.Open(path, error);
    std::fprintf(out, "open %s: %s\n", path.c_str(), connection ? "ok" : "failed");
    if (!connection) return nullptr;
    // Only a connection that opened is wrapped. A failure is traced and passed on as null, with
    // the error left as the inner backend set it.
    return std::make_unique<TraceConnection>(std::move(connection), out);
}

}  // namespace veltro::cli
