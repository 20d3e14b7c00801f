#include "cli/trace_backend.h"

#include <string>

namespace veltro::cli {

namespace {

void TraceReport(std::FILE* out, const char* direction, const std::uint8_t* report, std::uint32_t n,
                 bool ok) {
    std::string hex;
    char byte[4];
    // The frame fits in the first 28 bytes; the rest is fill or payload.
    for (std::uint32_t i = 0; i < n && i < 28; ++i) {
        std::snprintf(byte, sizeof byte, "%02x ", report[i]);
        hex += byte;
    }
    std::fprintf(out, "%s %s%u bytes: %s\n", direction, ok ? "" : "FAILED ", n, hex.c_str());
}

class TraceConnection : public HidConnection {
  public:
    TraceConnection(std::unique_ptr<HidConnection> inner, std::FILE* out)
        : inner(std::move(inner)), out(out) {}
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int timeoutMs) override {
        std::uint32_t n = 0;
        const bool ok = inner->Write(report, length, &n, timeoutMs);
        TraceReport(out, "->", report, static_cast<std::uint32_t>(length), ok);
        if (transferred) *transferred = n;
        return ok;
    }
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred,
              int timeoutMs) override {
        std::uint32_t n = 0;
        const bool ok = inner->Read(report, capacity, &n, timeoutMs);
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
    return std::make_unique<TraceConnection>(std::move(connection), out);
}

}  // namespace veltro::cli
