#pragma once

// A device link wired to the simulated device, with a tap on the HID port; shared by the tests of
// the device link and of the simulator.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/command_frame.h"
#include "device/device_link.h"
#include "device/hid_backend.h"
#include "sim/sim_hid_backend.h"
#include "sim/simulated_device.h"
#include "support/passing_backend.h"

namespace veltro::test {

struct TappedRead {
    Report bytes{};
    std::uint32_t transferred = 0;
};

// Passes everything through to another backend and keeps a copy of every report that crosses a
// connection it opened. shortenReadsTo, when not 0, caps the byte count a read reports.
class TapBackend : public PassingBackend {
  public:
    explicit TapBackend(HidBackend& inner) : PassingBackend(inner) {}

    std::vector<Report> written;
    std::vector<TappedRead> read;
    std::uint32_t shortenReadsTo = 0;
    // Run before each report is offered to the device or asked of it, and after each that
    // crossed, on the transferring thread: let a test act or look at an exact report.
    std::function<void()> beforeReport;
    std::function<void()> afterReport;

  private:
    std::unique_ptr<HidConnection> Wrap(std::unique_ptr<HidConnection> connection) override {
        return std::make_unique<Connection>(*this, std::move(connection));
    }

    class Connection : public PassingConnection {
      public:
        Connection(TapBackend& tap, std::unique_ptr<HidConnection> inner)
            : PassingConnection(std::move(inner)), tap(tap) {}
        bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
                   int timeoutMs) override {
            if (tap.beforeReport) tap.beforeReport();
            const bool ok = inner->Write(report, length, transferred, timeoutMs);
            if (ok) {
                Report copy{};
                std::copy_n(report, std::min(length, copy.size()), copy.begin());
                tap.written.push_back(copy);
                if (tap.afterReport) tap.afterReport();
            }
            return ok;
        }
        bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred,
                  int timeoutMs, const CancelToken& cancel) override {
            if (tap.beforeReport) tap.beforeReport();
            const bool ok = inner->Read(report, capacity, transferred, timeoutMs, cancel);
            if (ok && transferred && tap.shortenReadsTo != 0) {
                *transferred = std::min(*transferred, tap.shortenReadsTo);
            }
            if (ok) {
                TappedRead copy;
                std::copy_n(report, std::min(capacity, copy.bytes.size()), copy.bytes.begin());
                copy.transferred = transferred ? *transferred : 0;
                tap.read.push_back(copy);
                if (tap.afterReport) tap.afterReport();
            }
            return ok;
        }

      private:
        TapBackend& tap;
    };
};

// A DeviceLink opened on a simulated device through the tap. waitMs is kept small so that a device
// that does not answer costs the test only a few milliseconds.
struct SimLink {
    explicit SimLink(const sim::SimConfig& config = {}, int waitMs = 30)
        : device(config), backend(device), tap(backend), hid(tap, waitMs) {
        hid.FindAndOpen();
    }

    // CMD_WRITE for a whole number of blocks, then the blocks; the result of WriteBlocks, or -1.
    std::int32_t WriteRegion(std::uint8_t selector, std::uint32_t block,
                             const std::vector<std::uint8_t>& data, std::uint32_t dataLength,
                             std::uint32_t dataSum) {
        const auto count = static_cast<std::uint32_t>(data.size() / kBlockSize);
        if (!hid.SendCommand(CMD_WRITE, block, count, dataLength, selector, dataSum)) {
            return kFrameNotSent;
        }
        return hid.WriteBlocks(count, data.data());
    }

    // The frame of the last report read from the device, whatever its validity.
    CommandFrame LastReadFrame() const {
        return tap.read.empty() ? CommandFrame{}
                                : CommandFrame::Parse(tap.read.back().bytes.data() + 1);
    }

    sim::SimulatedDevice device;
    sim::SimHidBackend backend;
    TapBackend tap;
    DeviceLink hid;
};

inline sim::SimConfig DeviceConfig(std::uint32_t firmware, std::uint32_t capacity = 0x800000) {
    sim::SimConfig config;
    config.firmwareVersion = firmware;
    config.capacity = capacity;
    return config;
}

// Faults([](sim::SimFaults& f) { f.stalled = true; })
template <class Set>
sim::SimFaults Faults(Set set) {
    sim::SimFaults faults;
    set(faults);
    return faults;
}

// Bytes that differ from block to block and from erased memory.
inline std::vector<std::uint8_t> Pattern(std::size_t length, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

}  // namespace veltro::test
