// Feeds arbitrary bytes to the report descriptor reader, as a device's sysfs entry could hold
// them: it must read within the bytes given, and what it declares must follow the link rule.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/report_descriptor.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto declared = veltro::ParseReportDescriptor(data, size);
    const bool link = veltro::DeclaresLinkReports(data, size);
    Require(!link || (declared && !declared->numbered && declared->inputBits == 512 &&
                      declared->outputBits == 512));
    return 0;
}
