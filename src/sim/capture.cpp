/*
 * Writes and reads captures of HID traffic as JSON lines: a header naming the format and its
 * version, then one object per open, close, write or read event. CaptureHeaderLine and
 * CaptureEventLine produce the lines. ParseCapture checks the header, then turns each later line
 * into an event through ParseEvent. LoadCapture opens a file for it and puts the path in front of
 * its errors. The name tables serve both directions, so a name written through NameOf reads back
 * through ValueOf.
 */
#include "sim/capture.h"

#include <array>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "device/utf8_path.h"

namespace veltro::sim {

namespace {

using nlohmann::ordered_json;

// A kind missing from a table is written as an empty name, which no table holds, so such a capture
// could not be read back.
constexpr std::array<std::pair<CaptureEventKind, const char*>, 4> kEventNames{{
    {CaptureEventKind::Open, "open"},
    {CaptureEventKind::Close, "close"},
    {CaptureEventKind::Write, "write"},
    {CaptureEventKind::Read, "read"},
}};
// None is written as "unknown", so a failed event with no error kind still reads back.
constexpr std::array<std::pair<HidOpenErrorKind, const char*>, 5> kOpenErrorNames{{
    {HidOpenErrorKind::None, "unknown"},
    {HidOpenErrorKind::AccessDenied, "access-denied"},
    {HidOpenErrorKind::NotFound, "not-found"},
    {HidOpenErrorKind::InUse, "in-use"},
    {HidOpenErrorKind::Other, "other"},
}};
constexpr std::array<std::pair<HidIoErrorKind, const char*>, 6> kIoErrorNames{{
    {HidIoErrorKind::None, "unknown"},
    {HidIoErrorKind::Timeout, "timeout"},
    {HidIoErrorKind::Disconnected, "disconnected"},
    {HidIoErrorKind::ShortReport, "short-report"},
    {HidIoErrorKind::IoError, "io-error"},
    {HidIoErrorKind::Cancelled, "cancelled"},
}};

template <class Table, class Value>
const char* NameOf(const Table& table, Value value) {
    for (const auto& [v, name] : table) {
        if (v == value) return name;
    }
    return "";
}

template <class Table, class Value>
bool ValueOf(const Table& table, std::string_view name, Value* value) {
    for (const auto& [v, n] : table) {
        if (name == n) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Writes two lowercase digits per byte, so {0x0a, 0xff} gives "0aff".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FromHex(std::string_view text, std::vector<std::uint8_t>* bytes) {
    // An odd length is refused and either letter case reads. On a bad digit, the bytes read so far
    // stay in bytes.
    if (text.size() % 2 != 0) return false;
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes->push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// Why a line is not an event; empty when it is one.
std::string ParseEvent(const ordered_json& j, CaptureEvent* event) {
    // Fields a line lacks keep the values event already held.
    if (!j.is_object()) return "not a JSON object";
    if (!j.contains("event") || !j["event"].is_string() ||
        !ValueOf(kEventNames, j["event"].get<std::string>(), &event->kind)) {
        return "no known \"event\"";
    }
    // A non-numeric "ms" is passed over, while a non-integer "connection" refuses the line.
    if (j.contains("ms") && j["ms"].is_number()) event->ms = j["ms"].get<double>();
    if (j.contains("connection")) {
        if (!j["connection"].is_number_integer()) return "\"connection\" is not a number";
        event->connection = j["connection"].get<int>();
    }
    // path, serialNumber and stateFolder are read only for an open and ignored on other events.
    if (event->kind == CaptureEventKind::Open) {
        if (!j.contains("path") || !j["path"].is_string()) return "an open without \"path\"";
        event->path = j["path"].get<std::string>();
        for (auto [field, name] : {std::pair{&event->serialNumber, "serialNumber"},
                                   std::pair{&event->stateFolder, "stateFolder"}}) {
            if (!j.contains(name)) continue;
            if (!j[name].is_string()) return std::string("\"") + name + "\" is not a string";
            *field = j[name].get<std::string>();
        }
    }
    if (j.contains("report")) {
        if (!j["report"].is_string() || !FromHex(j["report"].get<std::string>(), &event->report)) {
            return "\"report\" is not hexadecimal bytes";
        }
    }
    // Only an "error" key marks an event failed; without one, ok keeps its value.
    if (!j.contains("error")) return {};
    event->ok = false;
    const std::string name = j["error"].is_string() ? j["error"].get<std::string>() : "";
    // Opens take the open error names and all other events the I/O ones, so "timeout" on an open
    // is refused. A non-string "error" reads as the empty name and is refused too.
    const bool known = event->kind == CaptureEventKind::Open
                           ? ValueOf(kOpenErrorNames, name, &event->openError)
                           : ValueOf(kIoErrorNames, name, &event->error.kind);
    if (!known) return "unknown \"error\" " + name;
    if (j.contains("text") && j["text"].is_string()) event->error.text = j["text"];
    return {};
}

std::string CheckHeader(const ordered_json& j) {
    // The header is the first non-blank line and must carry exactly this format and version.
    if (!j.is_object() || j.value("format", "") != kCaptureFormat) {
        return std::string("not a capture (the first line names no format \"") + kCaptureFormat +
               "\")";
    }
    if (j.value("version", 0) != kCaptureVersion) {
        return "capture format version " + j.value("version", ordered_json()).dump() +
               " is not known (this program reads version " + std::to_string(kCaptureVersion) + ")";
    }
    return {};
}

}  // namespace

std::string CaptureHeaderLine() {
    return ordered_json{{"format", kCaptureFormat}, {"version", kCaptureVersion}}.dump();
}

std::string CaptureEventLine(const CaptureEvent& event) {
    ordered_json j;
    // Microseconds are enough to read a capture's timing; more digits are noise.
    j["ms"] = std::round(event.ms * 1000) / 1000;
    j["event"] = NameOf(kEventNames, event.kind);
    // Empty or zero fields are left out, and ParseEvent leaves an absent field as it was, so these
    // read back as a new event's defaults.
    if (event.kind == CaptureEventKind::Open) j["path"] = event.path;
    if (!event.serialNumber.empty()) j["serialNumber"] = event.serialNumber;
    if (!event.stateFolder.empty()) j["stateFolder"] = event.stateFolder;
    if (event.connection != 0) j["connection"] = event.connection;
    if (!event.report.empty()) j["report"] = Hex(event.report);
    // The "error" key is written only for a failed event, and its presence is what makes
    // ParseEvent mark one failed.
    if (!event.ok) {
        j["error"] = event.kind == CaptureEventKind::Open ? NameOf(kOpenErrorNames, event.openError)
                                                          : NameOf(kIoErrorNames, event.error.kind);
        if (!event.error.text.empty()) j["text"] = event.error.text;
    }
    // Bytes the backend passed on that are not UTF-8 must not make the recording throw.
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

bool ParseCapture(std::istream& in, std::vector<CaptureEvent>* events, std::string* error) {
    events->clear();
    std::string text;
    // Blank lines are counted too, so error messages and event.line match the file's own
    // numbering.
    int line = 0;
    bool headerSeen = false;
    while (std::getline(in, text)) {
        ++line;
        // Also skips a CR-only line, since getline leaves the CR of a CRLF line end in text.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        // With exceptions off, a malformed line gives a discarded value instead of throwing.
        const ordered_json j = ordered_json::parse(text, nullptr, false);
        std::string problem;
        CaptureEvent event;
        if (j.is_discarded()) {
            problem = "not JSON";
        } else if (!headerSeen) {
            problem = CheckHeader(j);
        } else {
            problem = ParseEvent(j, &event);
        }
        // Reading stops at the first bad line, and events keeps those read before it.
        if (!problem.empty()) {
            *error = "capture line " + std::to_string(line) + ": " + problem;
            return false;
        }
        if (!headerSeen) {
            headerSeen = true;
            continue;
        }
        event.line = line;
        events->push_back(std::move(event));
    }
    // Covers a stream with no lines or only blank ones.
    if (!headerSeen) {
        *error = "the capture is empty";
        return false;
    }
    return true;
}

bool LoadCapture(const std::filesystem::path& path, std::vector<CaptureEvent>* events,
                 std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the capture " + Utf8FromPath(path);
        return false;
    }
    // On failure the path goes in front of ParseCapture's message.
    if (ParseCapture(in, events, error)) return true;
    *error = Utf8FromPath(path) + ": " + *error;
    return false;
}

}  // namespace veltro::sim
