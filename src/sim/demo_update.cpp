/*
 * Builds demo update contents: this build's brand, four data areas and one model image for W73.
 * Each region opens with the stamp in little-endian order, followed by text filler.
 */
#include "sim/demo_update.h"

#include <algorithm>
#include <string>

#include "device/byte_order.h"

namespace veltro::sim {

namespace {

// A region that starts with the data stamp, then a recognisable filler; never shorter than the
// stamp.
std::vector<std::uint8_t> Region(const std::string& name, std::size_t size, std::uint32_t stamp) {
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, 4));
    PutU32LE(bytes.data(), stamp);
    const std::string filler = "veltro demo " + name + "\n";
    // The filler is indexed by absolute offset. For area0 the text is 18 bytes long, so byte 4
    // gets its character 4, r, and the pattern repeats every 18 bytes.
    for (std::size_t i = 4; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(filler[i % filler.size()]);
    return bytes;
}

}  // namespace

UpdateFileContents DemoUpdateContents(std::uint32_t stamp, const DemoUpdateSizes& sizes) {
    UpdateFileContents contents;
    contents.brand.assign(settings::kBuildBrand.begin(), settings::kBuildBrand.end());
    contents.area0 = Region("area0", sizes.area0, stamp);
    contents.area2 = Region("area2", sizes.area2, stamp);
    contents.area1 = Region("area1", sizes.area1, stamp);
    contents.area3 = Region("area3", sizes.area3, stamp);
    contents.models.push_back(
        {ModelKeyOf("W73 "), Region("model W73", sizes.modelImage, stamp), 0});
    return contents;
}

}  // namespace veltro::sim
