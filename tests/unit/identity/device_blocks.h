#pragma once

// Device blocks built from raw offsets, so that a wrong offset in the code cannot hide behind the
// same mistake in a fixture. Shared by the identity tests and the main window's tests.

#include <cstdint>
#include <cstring>
#include <vector>

#include "identity/settings_record.h"

namespace veltro::test {

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t SumOf(const Block& b, std::size_t from, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += b[i];
    return sum;
}

inline std::vector<std::uint8_t> Bytes(const Block& b) {
    return {b.begin(), b.end()};
}

inline Block Filled(std::uint8_t value) {
    Block b;
    b.fill(value);
    return b;
}

struct InfoShape {
    std::uint32_t area3Address = 0x100000;
    std::uint32_t area3Length = 0x10000;
    std::uint32_t settingsVersion = 0;
    bool sealed = true;  // false: magic present, checksum off by one
};

// Info block: checksum at 0 over bytes 4..234, settings version at 17, area3 at 99/103, magic at
// 231.
inline Block InfoBlock(const InfoShape& shape = {}) {
    Block b{};
    std::memcpy(&b[8], "W73 ", 4);
    PutU32(&b[12], 1234);
    PutU32(&b[17], shape.settingsVersion);
    PutU32(&b[99], shape.area3Address);
    PutU32(&b[103], shape.area3Length);
    PutU32(&b[231], 0x12345678);
    PutU32(&b[0], SumOf(b, 4, 231) + (shape.sealed ? 0 : 1));
    return b;
}

// Short-24 record: bytes 4..11 (flags, time zone, X enable and what precedes them) are set, so
// that clearing them shows; the model key at 28 lies outside the 24-byte sum and keeps the
// 72-byte sum from matching as well.
inline Block Short24Record(std::uint8_t byte52 = 0) {
    Block r{};
    for (std::size_t i = 4; i < 12; ++i) r[i] = static_cast<std::uint8_t>(0x10 + i);
    for (std::size_t i = 12; i < 23; ++i) r[i] = 1;
    r[24] = 7;
    r[25] = 18;
    std::memcpy(&r[28], "W24 ", 4);
    r[52] = byte52;
    PutU32(&r[0], SumOf(r, 4, 24));
    return r;
}

// Short-72 record: sealed over bytes 4..75.
inline Block Short72Record(std::uint8_t byte52 = 0) {
    Block r{};
    r[10] = 8;
    for (std::size_t i = 11; i < 23; ++i) r[i] = 1;
    r[24] = 7;
    r[25] = 18;
    std::memcpy(&r[28], "W73 ", 4);
    PutU32(&r[32], 1011);
    r[52] = byte52;
    PutU32(&r[0], SumOf(r, 4, 72));
    return r;
}

// Long record: twelve bands (1 X, 1 Ku, 4 K, 5 Ka, 1 laser), radar status at 52, settings version
// at 55, marker at 59, sealed over bytes 4..62.
inline Block LongRecord(std::uint8_t radarStatus = 0x01, std::uint32_t settingsVersion = 7) {
    Block r{};
    std::memcpy(&r[4], "L01 ", 4);
    PutU32(&r[8], 31);
    r[18] = 8;
    const std::uint8_t counts[5] = {1, 1, 4, 5, 1};
    std::memcpy(&r[19], counts, 5);
    for (std::size_t i = 24; i < 36; ++i) r[i] = 1;
    r[48] = 5;
    r[50] = 7;
    r[51] = 18;
    r[52] = radarStatus;
    PutU32(&r[55], settingsVersion);
    PutU32(&r[59], 0x12345678);
    PutU32(&r[0], SumOf(r, 4, 59));
    return r;
}

}  // namespace veltro::test
