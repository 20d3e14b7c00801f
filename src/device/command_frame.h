#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltro {

inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kReportPayload = 64;
inline constexpr std::size_t kFrameSize = 27;
inline constexpr std::uint8_t kFrameLength = 0x17;  // bytes covered by the checksum
inline constexpr std::uint8_t kReportFill = 0xCC;

using Report = std::array<std::uint8_t, kReportSize>;
using FrameBytes = std::array<std::uint8_t, kFrameSize>;

// Unsigned byte sum in 32 bits with wrap-around; the checksum of frames, parameter blocks,
// update trailers and written data.
std::uint32_t ByteSum(const std::uint8_t* data, std::size_t length);
inline std::uint32_t ByteSum(std::span<const std::uint8_t> data) {
    return ByteSum(data.data(), data.size());
}

// The 27-byte command and reply frame. In a reply, param1 is the status and param2 the result.
struct CommandFrame {
    std::uint8_t code = 0;
    std::uint8_t length = 0;
    std::uint32_t param1 = 0;
    std::uint32_t param2 = 0;
    std::uint32_t dataLength = 0;
    std::uint8_t selector = 0;
    std::uint32_t dataSum = 0;
    std::array<std::uint8_t, 4> magic{};
    std::uint32_t checksum = 0;

    // A complete frame: length 0x17, the magic and the checksum filled in.
    static CommandFrame Make(std::uint8_t code, std::uint32_t param1, std::uint32_t param2,
                             std::uint32_t dataLength, std::uint8_t selector,
                             std::uint32_t dataSum);
    static CommandFrame Parse(const std::uint8_t* bytes);
    FrameBytes Bytes() const;

    bool HasMagic() const;
    // Length byte, magic and checksum as a receiver checks them.
    bool IsWellFormed() const;
    std::uint32_t ComputeChecksum() const;
};

// The 65-byte output report around a frame: report ID 0, the frame, then 0xCC fill.
Report BuildCommandReport(const CommandFrame& frame);

// Checks one received report as a reply. Copies the frame into out (zeroed first) whenever it is
// structurally sound, even if its status is not 0. True only for a sound reply with status 0.
bool ValidateReply(const std::uint8_t* report, std::uint32_t transferred, bool readOk,
                   CommandFrame* out);

}  // namespace veltro
