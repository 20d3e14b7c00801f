#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "device/hid_backend.h"

namespace veltro::sim {

// A capture is a JSON-lines file: a header line, then one line per event on the HID link, in the
// order they happened. Opens and closes are kept because the program opens the device more than
// once; failed reads are kept because a real device's capture has time-outs in it.
inline constexpr const char* kCaptureFormat = "veltro-hid-capture";
inline constexpr int kCaptureVersion = 1;

enum class CaptureEventKind { Open, Close, Write, Read };

struct CaptureEvent {
    CaptureEventKind kind = CaptureEventKind::Write;
    double ms = 0;       // since the recording started
    int connection = 0;  // numbered from 1 in the order of successful opens
    std::string path;    // Open
    // Open: the device's own name as the backend listed the node, so that a replay is the same
    // device as the one recorded; empty when it had none.
    std::string serialNumber;
    std::string stateFolder;
    bool ok = true;
    HidOpenErrorKind openError = HidOpenErrorKind::None;  // why an Open failed
    HidIoError error;  // why a Write or Read failed; kind None when the backend could not tell
    std::vector<std::uint8_t> report;  // Write: the bytes sent; Read: the bytes received
    int line = 0;                      // where the event stands in its file, for messages
};

std::string CaptureHeaderLine();
std::string CaptureEventLine(const CaptureEvent& event);

// Reads a capture; on failure error names the line that is not one.
bool ParseCapture(std::istream& in, std::vector<CaptureEvent>* events, std::string* error);
bool LoadCapture(const std::filesystem::path& path, std::vector<CaptureEvent>* events,
                 std::string* error);

}  // namespace veltro::sim
