/*
 * Reads a run of blocks from the device and prints them as hex: as address-prefixed rows while
 * they arrive, or with --json as one object printed after all reads. CheckDump validates the
 * arguments before any device is opened, and RunDump parses them again relying on that check. The
 * reading runs inside RunDeviceJob, whose lambda opens the link, calls ReadBlocks with a per-block
 * callback and keeps the last link fault. Those results are judged only after the job returns, so
 * every outcome is decided outside the job.
 */
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/replug_advice.h"
#include "cli/commands.h"
#include "cli/device_job.h"
#include "cli/probe.h"
#include "device/device_link.h"

namespace veltro::cli {

namespace {

// Cap on --count, the 65536 named in the usage text.
constexpr unsigned long kMaxDumpBlocks = 0x10000;
// The last block whose byte address still fits the device's 32-bit addresses.
constexpr unsigned long kLastAddressableBlock = 0xFFFFFFFFu / kBlockSize;

// Joins the bytes as two-digit lowercase hex with single spaces and no leading space, e.g. {0x0a,
// 0xff} gives "0a ff"; n of zero gives an empty string.
std::string HexLine(const std::uint8_t* bytes, std::size_t n) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += byte;
    }
    return text;
}

// Device addresses are 32 bits wide on every system; a long is not (32 bits on Windows).
void PrintBlock(std::uint32_t block, const std::uint8_t* data) {
    // One printed row per 16 bytes of the block.
    for (std::uint32_t row = 0; row < kBlockSize; row += 16) {
        const std::uint32_t address = block * kBlockSize + row;
        std::printf("%08" PRIx32 "  %s\n", address, HexLine(&data[row], 16).c_str());
    }
}

struct DumpRequest {
    unsigned long selector = 0, block = 0, count = 1;
};

// Takes options from its own copy of the arguments. The && chain stops at the first failure, so r
// may be left partly filled. Each check is required: both --selector and --block present, nothing
// else left over, selector 0 or 1, block addressable, and count from 1 to kMaxDumpBlocks when
// given.
bool ParseDump(Arguments args, DumpRequest* r) {
    const auto selectorText = TakeOption(args, "--selector");
    const auto blockText = TakeOption(args, "--block");
    const auto countText = TakeOption(args, "--count");
    return selectorText && blockText && args.empty() && ParseNumber(*selectorText, &r->selector) &&
           r->selector <= 1 && ParseNumber(*blockText, &r->block) &&
           r->block <= kLastAddressableBlock &&
           (!countText ||
            (ParseNumber(*countText, &r->count) && r->count != 0 && r->count <= kMaxDumpBlocks));
}

}  // namespace

std::string CheckDump(const Arguments& args) {
    DumpRequest request;
    return ParseDump(args, &request) ? std::string()
                                     : "dump takes --selector 0|1 --block B [--count N] "
                                       "(at most 65536 blocks)";
}

int RunDump(CliContext& context) {
    DumpRequest request;
    // The result is ignored because CheckDump already accepted these same arguments.
    ParseDump(context.options.args, &request);  // checked before the device was opened
    const unsigned long selector = request.selector, block = request.block, count = request.count;
    bool opened = false;
    nlohmann::json blocks = nlohmann::json::array();
    std::optional<BlockReadFailure> failure;
    LinkFault fault;
    RunDeviceJob(context.session, context.stops, [&](DeviceLink& hid) {
        opened = hid.FindAndOpen();
        if (!opened) return;
        // An empty result means every requested block was read.
        failure = ReadBlocks(
            hid, static_cast<std::uint8_t>(selector), static_cast<std::uint32_t>(block),
            static_cast<std::uint32_t>(count),
            [&](std::uint32_t number, const std::uint8_t* bytes) {
                if (context.options.json) {
                    // JSON entries are collected and printed once at the end. Text rows print as
                    // each block arrives, so they can appear before a later failure.
                    blocks.push_back({{"block", number}, {"hex", HexLine(bytes, kBlockSize)}});
                } else {
                    PrintBlock(number, bytes);
                }
            });
        // Taken inside the job, while the link is still open.
        fault = hid.LastFault();
    });
    if (!opened) return Fail(context, context.session.NoDeviceText(), kExitFailed, "");
    // A cancelled read ends with its own status and no failure message.
    if (failure && failure->cancelled) return kExitCancelled;
    // Example: with --block 10, a failure at block 10 that is not a disconnect adds replug advice;
    // a failure at block 12 adds none.
    if (failure) {
        // The first read is the connection's first command; see probe.
        const bool silentAtFirst =
            failure->block == block && fault.io.kind != HidIoErrorKind::Disconnected;
        return Fail(context,
                    "Reading block " + std::to_string(failure->block) + " failed (result " +
                        std::to_string(failure->result) + ").",
                    kExitFailed, silentAtFirst ? kReplugAdvice : "");
    }
    if (context.options.json) {
        std::printf("%s\n",
                    nlohmann::json{{"selector", selector}, {"blocks", blocks}}.dump().c_str());
    }
    return kExitDone;
}

}  // namespace veltro::cli
