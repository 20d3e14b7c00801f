#pragma once

// The memory layout and the region writers wired to a simulated device: a device record, the
// progress counters as the window keeps them and a scripted answer to the data-loss questions.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/update.h"
#include "build_settings.h"
#include "identity/device_identity.h"
#include "support/sim_link.h"
#include "unit/identity/device_blocks.h"
#include "update/memory_layout.h"

namespace veltro::test {

// An info block that describes a layout, built from raw offsets.
struct LayoutShape {
    std::uint32_t capacity = 0x100000;
    std::uint32_t reservedStart = 0x19000;
    std::uint32_t reservedLength = 0x3000;
    // address, length of area1, area2, area3, area4
    std::array<std::pair<std::uint32_t, std::uint32_t>, 4> areas{{
        {0x1C000, 0x10000},
        {0x2C000, 0x20000},
        {0x4C000, 0x40000},
        {0, 0},
    }};
    std::uint32_t end = 0x8C000;
};

inline constexpr std::size_t kAreaAt[4] = {83, 91, 99, 75};  // area1, area2, area3, area4

inline Block LayoutBlock(const LayoutShape& s = {}) {
    Block b{};
    PutU32(&b[63], s.capacity);
    PutU32(&b[67], s.reservedStart);
    PutU32(&b[71], s.reservedLength);
    for (std::size_t i = 0; i < 4; ++i) {
        PutU32(&b[kAreaAt[i]], s.areas[i].first);
        PutU32(&b[kAreaAt[i] + 4], s.areas[i].second);
    }
    PutU32(&b[107], s.end);
    PutU32(&b[231], 0x12345678);
    PutU32(&b[0], SumOf(b, 4, 231));
    return b;
}

inline std::uint32_t U32At(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Lengths as stored in the file; the model table form and reserved size as ReadTrailer sets them.
inline UpdateTrailer TrailerWith(std::uint32_t area1, std::uint32_t area2, std::uint32_t area3,
                                 std::uint32_t area4, std::int32_t tableFormat,
                                 std::uint32_t reservedSize = 0) {
    UpdateTrailer t;
    t.area1.length = area1;
    t.area2.length = area2;
    t.area3.length = area3;
    t.area4.length = area4;
    t.modelTableFormat = tableFormat;
    t.reservedSize = reservedSize;
    return t;
}

struct LayoutRig {
    explicit LayoutRig(const sim::SimConfig& config = DeviceConfig(1011)) : link(config) {
        device.firmwareVersion = config.firmwareVersion;
        device.capacity = config.capacity;
        device.brandBlock = InitialBrandBlock(settings::kBuildBrand);
        device.infoBlock.fill(0xFF);  // as read from a device without an info block
        // The writer counts each data report once it has gone out; the count is taken before the
        // next report whenever it has risen (a frame leaves it, a retry sets it back before its
        // frame goes out).
        link.tap.beforeReport = [this] {
            if (IsCountedPhase(writePhase) && bytesDone > lastCount) progress.push_back(bytesDone);
            lastCount = bytesDone;
        };
    }

    // A device that holds this info block, in its memory and in the record.
    void GiveInfoBlock(const Block& info) {
        device.infoValid = 1;
        device.infoBlock = info;
        link.device.Poke(kSelectorParam, 0x16000, Bytes(info));
    }

    FlashContext Context() {
        lastCount = bytesDone;
        return FlashContext{link.hid,
                            device,
                            bytesDone,
                            writePhase,
                            link.hid.Session(),
                            {},
                            [this] {
                                reportsWhenBegun.push_back(link.tap.written.size());
                                return refuseWriting;
                            },
                            false,
                            {}};
    }

    // The layout as an update makes it: planned, its question answered with answer, then
    // committed.
    int Prepare(FlashContext& c, const UpdateTrailer& t, RegionAddresses* out) {
        const LayoutPlan plan = PlanLayout(c, t);
        if (plan.failure == kLayoutReady && plan.question) {
            questions.emplace_back(plan.question);
            if (!answer) return kLayoutDeclined;
        }
        return CommitLayout(c, t, plan, out);
    }
    int Prepare(const UpdateTrailer& t, RegionAddresses* out) {
        FlashContext c = Context();
        return Prepare(c, t, out);
    }

    std::vector<CommandFrame> Frames() const {
        std::vector<CommandFrame> frames;
        for (const Report& r : link.tap.written) {
            const CommandFrame f = CommandFrame::Parse(r.data() + 1);
            if (f.IsWellFormed()) frames.push_back(f);
        }
        return frames;
    }
    std::vector<CommandFrame> Writes() const {
        std::vector<CommandFrame> writes;
        for (const CommandFrame& f : Frames()) {
            if (f.code == CMD_WRITE) writes.push_back(f);
        }
        return writes;
    }

    std::vector<std::uint8_t> MemoryAt(std::uint8_t selector, std::uint32_t address,
                                       std::size_t length) const {
        const auto memory = link.device.Memory(selector);
        return {memory.begin() + address, memory.begin() + address + length};
    }

    SimLink link;
    DeviceInfo device;
    std::atomic<std::uint32_t> bytesDone{0};
    std::atomic<std::uint8_t> writePhase{kPhaseIdle};
    std::vector<std::string> questions;
    bool answer = false;
    std::vector<std::uint32_t> progress;  // bytesDone after every counted report
    std::uint32_t lastCount = 0;          // bytesDone after the last report crossed
    // The reports written before each call of the write's first-change hook, and its answer.
    std::vector<std::size_t> reportsWhenBegun;
    std::string refuseWriting;
};

}  // namespace veltro::test
