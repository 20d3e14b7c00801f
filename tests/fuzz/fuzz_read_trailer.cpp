// Feeds arbitrary bytes to ReadTrailer and its model-table reads through the in-memory reader.
//
// A mutated trailer almost never keeps a valid checksum, so most inputs would stop at the
// trailer test. Each input is therefore also read with its last 520 and its last 320 bytes
// resealed (size word and checksum made valid, the rest as mutated), which lets the fuzzer reach
// the model table with any offsets, counts and entries it likes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "device/byte_order.h"
#include "device/command_frame.h"
#include "identity/device_info.h"
#include "identity/settings_record.h"
#include "update/update_file.h"
#include "update/update_file_reader.h"

namespace {

using namespace veltro;

void Require(bool condition) {
    if (!condition) std::abort();
}

std::vector<DeviceInfo> Devices() {
    std::vector<DeviceInfo> devices(3);
    devices[0].settingsLayout = kLayoutShort72;
    const char key[] = "W73 ";
    for (int i = 0; i < 4; ++i)
        devices[0].settingsBlock[28 + i] = static_cast<std::uint8_t>(key[i]);
    devices[1].settingsLayout = kLayoutNone;
    const std::uint8_t eStar[] = {0x45, 0xd0, 0xc7, 0xcd, 0xbe};  // "E星途"
    for (int i = 0; i < 5; ++i) devices[1].brandBlock[i] = eStar[i];
    devices[2].settingsLayout = 0;
    return devices;
}

void CheckRecord(UpdateFileReader& file, const UpdateTrailer& t) {
    Require(t.formatVersion >= kMinFormatVersion);
    Require(t.modelTableFormat == kModelTableNone || t.modelTableFormat == kModelTableExtended ||
            t.modelTableFormat == kModelTableBasic);
    if (t.modelTableFormat == kModelTableNone) {
        Require(t.modelImage == Region{});
        Require(t.reservedSize == 0);
    }
    if (t.modelTableFormat == kModelTableBasic) Require(t.reservedSize == 0);
    // The writers read the regions next; the reader must refuse what lies beyond the end.
    std::vector<std::uint8_t> bytes;
    for (const Region& r : {t.area0, t.modelImage, t.area2, t.area1, t.area3, t.area4}) {
        const bool inside = file.Contains(r.offset, r.length);
        Require(file.ReadRange(r.offset, r.length, bytes) == inside);
        Require(!inside || bytes.size() == r.length);
    }
    PassesBrandTest(t);
}

void ReadAll(std::span<const std::uint8_t> data) {
    static const std::vector<DeviceInfo> devices = Devices();
    auto file = UpdateFileReader::Borrowing(data);
    for (const DeviceInfo& device : devices) {
        UpdateTrailer t;
        const int code = ReadTrailer(file, device, t);
        Require(code == kTrailerOk || code == kTrailerRefused);
        if (code == kTrailerOk) CheckRecord(file, t);
    }
}

// The input with its last `length` bytes turned into a trailer that passes the size and
// checksum tests.
std::vector<std::uint8_t> Resealed(std::span<const std::uint8_t> data, std::size_t length) {
    std::vector<std::uint8_t> copy(data.begin(), data.end());
    const std::span<std::uint8_t> t(copy.data() + copy.size() - length, length);
    ScrambleTrailer(t);
    const auto covered = static_cast<std::uint32_t>(length - 4);
    PutU32LE(&t[0], covered);
    PutU32LE(&t[covered], ByteSum(t.data(), covered));
    ScrambleTrailer(t);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    ReadAll(input);
    for (const std::size_t length : {kTrailerSize, kShortTrailerSize}) {
        if (size >= length) ReadAll(Resealed(input, length));
    }
    return 0;
}
