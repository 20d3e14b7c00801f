#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "build_settings.h"

namespace veltro {

inline constexpr int kVersionHostRows = 5;  // A to E
inline constexpr std::size_t kVersionLineLength = 259;
// A version file is two short lines; anything much larger is not one.
inline constexpr std::uint64_t kVersionFileCap = 64 * 1024;
inline constexpr const char* kVersionFileName = "Tmp";

// The version servers of this build (rows A to E), with the run-time overrides that the front
// ends hand in (--version-host, VELTRO_VERSION_HOST_<ROW>).
class VersionHosts {
  public:
    VersionHosts();
    // row is 'A' to 'E'; false for any other row.
    bool Override(char row, const std::string& hostAndPort);
    const std::string& Host(char row) const;

  private:
    std::array<std::string, kVersionHostRows> hosts;
};

// The version file URL for a device's brand block; empty when its brand has no version file.
std::string ChooseVersionUrl(std::span<const std::uint8_t> brandBlock, const VersionHosts& hosts);

// The network version when none is known: before any check, after a failed one, and for a
// version file whose number is negative.
inline constexpr std::int32_t kNoNetVersion = -1;

// What the two lines of a version file say.
struct VersionFile {
    bool ok = false;  // both lines present and not empty
    // The leading decimal number of line 1: 0 when it has none, -1 (kNoNetVersion) when it is
    // negative; only a number above 0 is a version that an update is compared with.
    std::int32_t version = 0;
    std::string line1;       // as read, its line end included
    std::string packageUrl;  // line 2 without its one trailing line end
};
// Reads the version file as the text-mode reads of the window do: CR LF counts as LF, each line
// at most 259 characters (a longer one continues as the next line).
VersionFile ParseVersionFile(const std::string& content);

// The progress bar's text during a package download.
std::string DownloadSpeedText(std::uint32_t downloadTotal, std::uint64_t received,
                              std::uint64_t speedTimes100000);

}  // namespace veltro
