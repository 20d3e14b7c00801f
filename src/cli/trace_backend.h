#pragma once

#include <cstdio>

#include "device/hid_backend.h"

namespace veltro::cli {

// Wraps a backend and prints every report that crosses the link (for -v).
class TraceBackend : public HidBackend {
  public:
    TraceBackend(HidBackend& inner, std::FILE* out) : inner(inner), out(out) {}
    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override;

  private:
    HidBackend& inner;
    std::FILE* out;
};

}  // namespace veltro::cli
