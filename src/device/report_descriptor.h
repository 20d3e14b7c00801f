#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace veltro {

// What a HID report descriptor declares about the reports of its interface, as far as choosing
// the interface needs it. A device may show several HID interfaces with the same IDs (a keyboard
// or a consumer-control part beside the one that takes commands); the descriptor tells them apart
// without sending anything.
struct ReportDeclaration {
    bool numbered = false;         // report IDs are declared, so every report starts with one
    std::uint64_t inputBits = 0;   // all input reports together
    std::uint64_t outputBits = 0;  // all output reports together
};

// Reads a report descriptor item by item. Nothing in it is trusted: a truncated item, an
// unbalanced collection or push/pop, or report ID 0 make it malformed (nullopt).
std::optional<ReportDeclaration> ParseReportDescriptor(const std::uint8_t* bytes,
                                                       std::size_t length);

// The interface that carries the link: one 64-byte input and one 64-byte output report, neither
// numbered. A malformed descriptor is not it.
bool DeclaresLinkReports(const std::uint8_t* bytes, std::size_t length);

}  // namespace veltro
