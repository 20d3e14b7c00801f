/*
 * Loads and saves the state folder of a simulated device. device.json is parsed field by field
 * into a SimConfig with range checks, and each memory file must match the configured capacity byte
 * for byte. Open builds the SimulatedDevice from whatever is on disk and records what it read: the
 * config text and each memory's change count. Save compares against those records and rewrites
 * only what differs, always through a temporary file and a rename. When no claim holds the folder,
 * Save takes its device lock just for the write.
 */
#include "sim/sim_state.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "device/utf8_path.h"

namespace veltro::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint32_t kMaxCapacity = 64u << 20;
// Indexed by memory selector, 0 for the parameter memory and 1 for the data memory, in the order
// Open and Save loop over them.
constexpr const char* kMemoryFiles[2] = {"param.bin", "data.bin"};

bool ReadFile(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file returns false; Open takes that to mean device.json is absent
    // and keeps the default configuration.
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *out = buffer.str();
    return static_cast<bool>(in) || in.eof();
}

// A memory file straight into the vector the device keeps: a 64 MiB device is read once, not
// copied through a string.
bool ReadBytes(const fs::path& path, std::vector<std::uint8_t>* out) {
    // Opened at the end so tellg gives the file size, then rewound so the whole file is read in
    // one call.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    // tellg reports failure as -1.
    if (size < 0) return false;
    out->resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), size));
}

// A whole number from 0 to 2^32-1: nlohmann would wrap -1 and truncate 1.5 or 2^40 silently.
std::uint32_t ReadU32(const json& object, const char* key, std::uint32_t fallback) {
    // An absent key keeps the fallback, but a present one must be valid, so a bad value is an
    // error rather than a silent default.
    if (!object.contains(key)) return fallback;
    const json& value = object.at(key);
    // Non-negative integers parse as unsigned in nlohmann, so -1 (signed) and 1.5 (float) fail the
    // first test and 2^40 fails the second; the exception is caught by SimConfigFromJson and
    // becomes its error message.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
        throw std::out_of_range(std::string(key) + " must be a whole number from 0 to 4294967295");
    }
    return value.get<std::uint32_t>();
}

bool WriteFileAtomic(const fs::path& path, const char* data, std::size_t size, std::string* error) {
    // The data goes to path.tmp first, so a failure mid-write leaves the old file whole; the
    // rename then replaces the target in one step.
    fs::path tmp = path;
    tmp += ".tmp";
    {
        // Scoped so the stream is closed before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        if (!out) {
            if (error) *error = "cannot write " + Utf8FromPath(tmp);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        if (error) *error = "cannot replace " + Utf8FromPath(path) + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

// Always emits every field, indented by 2 with a trailing newline. Save compares this text with
// what is on disk, so the output must stay the same for an unchanged config.
std::string SimConfigToJson(const SimConfig& config) {
    const json j = {
        {"firmwareVersion", config.firmwareVersion},
        {"capacity", config.capacity},
        {"keepsTransferAcrossOpens", config.keepsTransferAcrossOpens},
        {"timing",
         {{"reportDelayUs", config.timing.reportDelayUs},
          {"eraseSectorDelayUs", config.timing.eraseSectorDelayUs},
          {"programBlockDelayUs", config.timing.programBlockDelayUs}}},
        {"faults",
         {{"unplugAfterReports", config.faults.unplugAfterReports},
          {"noReplyToCommand", config.faults.noReplyToCommand},
          {"corruptReplyToCommand", config.faults.corruptReplyToCommand},
          {"failWrite", config.faults.failWrite},
          {"stalled", config.faults.stalled}}},
    };
    return j.dump(2) + "\n";
}

bool SimConfigFromJson(const std::string& text, SimConfig* config, std::string* error) {
    // Parsing without exceptions (third argument false) yields a discarded value on bad syntax
    // instead of throwing.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = "device.json is not a JSON object";
        return false;
    }
    try {
        SimConfig c;
        // firmwareVersion and capacity fall back to SimConfig's defaults; the timing and fault
        // fields fall back to 0, which switches them off.
        c.firmwareVersion = ReadU32(j, "firmwareVersion", c.firmwareVersion);
        c.capacity = ReadU32(j, "capacity", c.capacity);
        // A present value of the wrong type makes value() throw, and the catch below turns that
        // into an error.
        c.keepsTransferAcrossOpens = j.value("keepsTransferAcrossOpens", false);
        const json timing = j.value("timing", json::object());
        c.timing.reportDelayUs = ReadU32(timing, "reportDelayUs", 0);
        c.timing.eraseSectorDelayUs = ReadU32(timing, "eraseSectorDelayUs", 0);
        c.timing.programBlockDelayUs = ReadU32(timing, "programBlockDelayUs", 0);
        const json faults = j.value("faults", json::object());
        c.faults.unplugAfterReports = ReadU32(faults, "unplugAfterReports", 0);
        c.faults.noReplyToCommand = ReadU32(faults, "noReplyToCommand", 0);
        c.faults.corruptReplyToCommand = ReadU32(faults, "corruptReplyToCommand", 0);
        c.faults.failWrite = ReadU32(faults, "failWrite", 0);
        c.faults.stalled = faults.value("stalled", false);
        // Example: 0x800000 (8 MiB) passes; 5000 fails the multiple-of-4096 test, and 0x8000000
        // (128 MiB) fails the limit.
        if (c.capacity == 0 || c.capacity % 4096 != 0 || c.capacity > kMaxCapacity) {
            if (error) *error = "device.json: capacity must be a multiple of 4096 up to 64 MiB";
            return false;
        }
        *config = c;
        return true;
    } catch (const std::exception& e) {
        if (error) *error = std::string("device.json: ") + e.what();
        return false;
    }
}

std::unique_ptr<SimStateFolder> SimStateFolder::Open(const fs::path& dir, std::string* error) {
    std::error_code ec;
    // Creates the folder and its parents if needed; an existing folder is not an error.
    fs::create_directories(dir, ec);
    if (ec) {
        if (error) *error = "cannot create " + Utf8FromPath(dir) + ": " + ec.message();
        return nullptr;
    }
    SimConfig config;
    std::string configText;
    // A folder without device.json gets the default configuration; one with an invalid device.json
    // fails the whole Open.
    if (ReadFile(dir / "device.json", &configText) &&
        !SimConfigFromJson(configText, &config, error)) {
        return nullptr;
    }
    auto device = std::make_unique<SimulatedDevice>(config);
    std::unique_ptr<SimStateFolder> folder(new SimStateFolder(dir, std::move(device)));
    // Empty when there was no device.json, so the first Save writes one.
    folder->savedConfig = configText;
    for (std::uint8_t selector = 0; selector < 2; ++selector) {
        const fs::path file = dir / kMemoryFiles[selector];
        std::vector<std::uint8_t> bytes;
        if (ReadBytes(file, &bytes)) {
            // Each memory file must match the configured capacity exactly; for example, an 8 MiB
            // device needs 8388608 bytes. A capacity change in device.json without resized files
            // is refused.
            if (bytes.size() != config.capacity) {
                if (error) {
                    *error = Utf8FromPath(file) + " holds " + std::to_string(bytes.size()) +
                             " bytes, the device has " + std::to_string(config.capacity);
                }
                return nullptr;
            }
            folder->device->SetMemory(selector, std::move(bytes));
            // SetMemory counted a change, so recording the count afterwards marks this memory as
            // matching its file. Save then skips it until it changes again, while a memory without
            // a file keeps ~0 and is written.
            folder->savedChanges[selector] = folder->device->Changes(selector);
        }  // else factory content stays, and is written by the first Save
    }
    return folder;
}

HidOpenError SimStateFolder::Claim() {
    // A second call keeps the existing lock and returns a default-constructed HidOpenError.
    if (lock) return {};
    HidOpenError error;
    // The lock is keyed on the folder's path, so two programs opening the same folder contend for
    // the same lock.
    lock = platform::DeviceLock::Take(Utf8FromPath(dir), &error);
    return error;
}

bool SimStateFolder::Save(std::string* error) {
    // Unclaimed, the folder is locked for the write alone. When another program holds it, that
    // one has the device: this one never opened it, so it has nothing of its own to keep, and
    // writing would undo the other's work.
    std::optional<platform::DeviceLock> forTheWrite;
    if (!lock) {
        HidOpenError why;
        forTheWrite = platform::DeviceLock::Take(Utf8FromPath(dir), &why);
        // forTheWrite holds the lock until Save returns.
        if (why.kind == HidOpenErrorKind::InUse) return true;
    }
    const std::string config = SimConfigToJson(device->Config());
    // The comparison is against the text as read from disk, so a hand-edited device.json with
    // other formatting is rewritten in canonical form at the first Save.
    if (config != savedConfig) {
        if (!WriteFileAtomic(dir / "device.json", config.data(), config.size(), error)) {
            return false;
        }
        savedConfig = config;
    }
    for (std::uint8_t selector = 0; selector < 2; ++selector) {
        const std::uint64_t changes = device->Changes(selector);
        // Unchanged since the last read or write: the copy and the write are skipped.
        if (savedChanges[selector] == changes) continue;
        // A full copy taken under the device's mutex, so the file gets a consistent snapshot even
        // while the host keeps writing.
        const std::vector<std::uint8_t> memory = device->Memory(selector);
        if (!WriteFileAtomic(dir / kMemoryFiles[selector],
                             reinterpret_cast<const char*>(memory.data()), memory.size(), error)) {
            return false;
        }
        // Updated only after a successful write, so a failed write is retried by the next Save.
        savedChanges[selector] = changes;
    }
    return true;
}

}  // namespace veltro::sim
