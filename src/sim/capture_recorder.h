#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "device/hid_backend.h"
#include "sim/capture.h"

namespace veltro::sim {

// Passes every call on to another backend (hidapi or the simulated device) and writes what
// crossed the link to a capture as it happens, so that a run that ends badly keeps its capture.
// The window's thread and the update worker both use the link, hence the lock around each line.
class CaptureRecorder : public HidBackend {
  public:
    // Starts a capture file; nullptr, with the reason, when it cannot be written.
    static std::unique_ptr<CaptureRecorder> Create(HidBackend& inner,
                                                   const std::filesystem::path& path,
                                                   std::string* error);
    CaptureRecorder(HidBackend& inner, std::ostream& out);

    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override;

    // Writes one event, stamped with the time since the recording started.
    void Record(CaptureEvent event);

  private:
    HidBackend& inner;
    std::unique_ptr<std::ofstream> file;
    std::ostream& out;
    std::mutex lineMutex;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int connections = 0;
    std::vector<HidInterfaceInfo> listed;  // the inner backend's last listing, for the opens
};

}  // namespace veltro::sim
