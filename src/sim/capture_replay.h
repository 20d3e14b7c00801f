#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_backend.h"
#include "sim/capture.h"

namespace veltro::sim {

// Plays a capture back as the device: every host report must be the recorded one, and reads get
// the device's recorded reports in order, at once (the recorded times are not waited out). The
// first place where the program leaves the capture is kept as its divergence; from then on
// every call fails, so the program stops soon and the divergence says why.
class CaptureReplay : public HidBackend {
  public:
    static std::unique_ptr<CaptureReplay> Load(const std::filesystem::path& path,
                                               std::string* error);
    explicit CaptureReplay(std::vector<CaptureEvent> events) : events(std::move(events)) {}

    // The device at each path the capture opens, named as it was when it was recorded.
    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override;

    // Where the program first left the capture; empty while it follows it.
    std::string Divergence() const;
    // For when the program is done with the link: the divergence, else the first recorded
    // report it never reached.
    std::string DivergenceAtEnd() const;

    bool Write(int connection, const std::uint8_t* report, std::size_t length,
               std::uint32_t* transferred, HidIoError* error);
    bool Read(int connection, std::uint8_t* report, std::size_t capacity,
              std::uint32_t* transferred, HidIoError* error);

  private:
    // The next event the program must meet. Closes are passed over, since a handle may be
    // released late on another thread; so are time-outs when the program acts instead of
    // reading, as a read that got nothing left nothing behind.
    const CaptureEvent* Upcoming(bool passTimeouts);
    bool Diverge(std::string what, HidIoError* error);
    std::string Describe(const CaptureEvent& event) const;

    const std::vector<CaptureEvent> events;
    std::size_t next = 0;
    std::string divergence;
    mutable std::mutex mutex;
};

}  // namespace veltro::sim
