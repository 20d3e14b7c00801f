#include "sim/sim_state.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace veltro::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint32_t kMaxCapacity = 64u << 20;

bool ReadFile(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *out = buffer.str();
    return static_cast<bool>(in) || in.eof();
}

bool WriteFileAtomic(const fs::path& path, const char* data, std::size_t size, std::string* error) {
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        if (!out) {
            if (error) *error = "cannot write " + tmp.string();
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        if (error) *error = "cannot replace " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

std::string SimConfigToJson(const SimConfig& config) {
    const json j = {
        {"firmwareVersion", config.firmwareVersion},
        {"capacity", config.capacity},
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
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = "device.json is not a JSON object";
        return false;
    }
    try {
        SimConfig c;
        c.firmwareVersion = j.value("firmwareVersion", c.firmwareVersion);
        c.capacity = j.value("capacity", c.capacity);
        const json timing = j.value("timing", json::object());
        c.timing.reportDelayUs = timing.value("reportDelayUs", 0u);
        c.timing.eraseSectorDelayUs = timing.value("eraseSectorDelayUs", 0u);
        c.timing.programBlockDelayUs = timing.value("programBlockDelayUs", 0u);
        const json faults = j.value("faults", json::object());
        c.faults.unplugAfterReports = faults.value("unplugAfterReports", 0u);
        c.faults.noReplyToCommand = faults.value("noReplyToCommand", 0u);
        c.faults.corruptReplyToCommand = faults.value("corruptReplyToCommand", 0u);
        c.faults.failWrite = faults.value("failWrite", 0u);
        c.faults.stalled = faults.value("stalled", false);
        if (c.capacity == 0 || c.capacity % 4096 != 0 || c.capacity > kMaxCapacity) {
            if (error) *error = "device.json: capacity must be a multiple of 4096 up to 64 MiB";
            return false;
        }
        *config = c;
        return true;
    } catch (const json::exception& e) {
        if (error) *error = std::string("device.json: ") + e.what();
        return false;
    }
}

std::unique_ptr<SimStateFolder> SimStateFolder::Open(const fs::path& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
        return nullptr;
    }
    SimConfig config;
    std::string text;
    if (ReadFile(dir / "device.json", &text) && !SimConfigFromJson(text, &config, error)) {
        return nullptr;
    }
    auto device = std::make_unique<SimulatedDevice>(config);
    const char* names[2] = {"param.bin", "data.bin"};
    for (std::uint8_t selector = 0; selector < 2; ++selector) {
        std::string bytes;
        if (!ReadFile(dir / names[selector], &bytes)) continue;  // factory content stays
        if (bytes.size() != config.capacity) {
            if (error) {
                *error = (dir / names[selector]).string() + " holds " +
                         std::to_string(bytes.size()) + " bytes, the device has " +
                         std::to_string(config.capacity);
            }
            return nullptr;
        }
        device->SetMemory(selector, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    std::unique_ptr<SimStateFolder> folder(new SimStateFolder(dir, std::move(device)));
    if (!folder->Save(error)) return nullptr;
    return folder;
}

bool SimStateFolder::Save(std::string* error) const {
    const std::string config = SimConfigToJson(device->Config());
    if (!WriteFileAtomic(dir / "device.json", config.data(), config.size(), error)) return false;
    const char* names[2] = {"param.bin", "data.bin"};
    for (std::uint8_t selector = 0; selector < 2; ++selector) {
        const std::vector<std::uint8_t> memory = device->Memory(selector);
        if (!WriteFileAtomic(dir / names[selector], reinterpret_cast<const char*>(memory.data()),
                             memory.size(), error)) {
            return false;
        }
    }
    return true;
}

}  // namespace veltro::sim
