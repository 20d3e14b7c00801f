#include "publisher/version_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "identity/brands.h"
#include "texts/texts.h"

namespace veltro {

namespace {

struct BrandRow {
    brand::Bytes brand;
    char host;
    const char* path;
};

// Tested in this order; "新云杉科技" does not begin with "云杉科技", so the order of rows 4 and 5
// does not matter for it, but the table keeps the publisher's order.
const std::array<BrandRow, 6>& BrandTable() {
    static const std::array<BrandRow, 6> table{{
        {brand::kQingheFeifeiying, 'A', "/UserFiles/File/qinghe.txt"},
        {brand::kEStar, 'B', "/ditu/tq305k/tq305kUP.txt"},
        {brand::kJieanda, 'C', "/File/jieanda.txt"},
        {brand::kYunshan, 'D', "/UploadFiles/xinghaihao.txt"},
        {brand::kNewYunshan, 'E', "/images/UploadFile/yunshanzhixing.txt"},
        {brand::kLeiting, 'C', "/File/leiting.txt"},
    }};
    return table;
}

// One line as a text-mode fgets with a 260-character buffer reads it.
std::string ReadLine(const std::string& text, std::size_t& at) {
    std::string line;
    while (at < text.size() && line.size() < kVersionLineLength) {
        const char c = text[at++];
        line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

std::string TextMode(const std::string& content) {
    std::string text;
    text.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
        text.push_back(content[i]);
    }
    return text;
}

}  // namespace

VersionHosts::VersionHosts() {
    for (int i = 0; i < kVersionHostRows; ++i)
        hosts[i] = std::string(settings::kVersionServerHost[i]);
}

bool VersionHosts::Override(char row, const std::string& hostAndPort) {
    if (row < 'A' || row > 'E' || hostAndPort.empty()) return false;
    hosts[row - 'A'] = hostAndPort;
    return true;
}

const std::string& VersionHosts::Host(char row) const {
    return hosts.at(row - 'A');
}

std::string ChooseVersionUrl(std::span<const std::uint8_t> brandBlock, const VersionHosts& hosts) {
    for (const BrandRow& row : BrandTable()) {
        if (BeginsWith(brandBlock, row.brand)) {
            return "http://" + hosts.Host(row.host) + row.path;
        }
    }
    return {};
}

VersionFile ParseVersionFile(const std::string& content) {
    const std::string text = TextMode(content);
    std::size_t at = 0;
    VersionFile file;
    file.line1 = ReadLine(text, at);
    std::string line2 = ReadLine(text, at);
    if (file.line1.empty() || line2.empty()) return file;
    if (line2.back() == '\r' || line2.back() == '\n') line2.pop_back();
    file.ok = true;
    // A number too large for the field reads as the largest one rather than wrapping. A version
    // is a date, above 0; a negative number is none, and reads as -1, "no version known", so
    // that the field keeps its three meanings. The package on line 2 stays the file's either way.
    const long long number = std::strtoll(file.line1.c_str(), nullptr, 10);
    file.version = static_cast<std::int32_t>(
        std::clamp<long long>(number, kNoNetVersion, std::numeric_limits<std::int32_t>::max()));
    file.packageUrl = line2;
    return file;
}

std::string DownloadSpeedText(std::uint32_t downloadTotal, std::uint64_t received,
                              std::uint64_t speedTimes100000) {
    const double speed = static_cast<double>(speedTimes100000) / 100000.0;
    const double percent =
        downloadTotal == 0 ? 0.0 : static_cast<double>(received) / downloadTotal * 100.0;
    const std::uint64_t left = received < downloadTotal ? downloadTotal - received : 0;
    const auto seconds =
        speed > 0 ? static_cast<std::uint64_t>(static_cast<double>(left / 1024) / speed) : 0;
    char buffer[64];
    std::string text = texts::kDownloadProgress;
    std::snprintf(buffer, sizeof buffer, "%.02f%% ", percent);
    text += buffer;
    text += texts::kDownloadSpeed;
    std::snprintf(buffer, sizeof buffer, "%.02fKb/s  ", speed);
    text += buffer;
    text += texts::kRemainingTime;
    if (const auto hours = seconds / 3600; hours > 0) text += std::to_string(hours) + texts::kHours;
    if (const auto minutes = seconds % 3600 / 60; minutes > 0) {
        text += std::to_string(minutes) + texts::kMinutes;
    }
    return text + std::to_string(seconds % 60) + texts::kSeconds;
}

}  // namespace veltro
