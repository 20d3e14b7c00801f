#pragma once

#include <cstddef>
#include <cstdint>

#include "update/update_file_writer.h"

namespace veltro::sim {

inline constexpr std::uint32_t kDemoStamp = 1796083200;  // 2026-12-01 00:00:00

// Region sizes of a demo update, in bytes; the defaults are the published demo's.
struct DemoUpdateSizes {
    std::size_t area0 = 64 * 1024;
    std::size_t area1 = 1024 * 1024;
    std::size_t area2 = 512 * 1024;
    std::size_t area3 = 2 * 1024 * 1024;
    std::size_t modelImage = 128 * 1024;  // for the factory model "W73 "
};

// An update that the factory simulated device takes: this build's brand, data areas that begin
// with stamp (the data version the device shows afterwards) and a model image for "W73 ".
UpdateFileContents DemoUpdateContents(std::uint32_t stamp = kDemoStamp,
                                      const DemoUpdateSizes& sizes = {});

}  // namespace veltro::sim
