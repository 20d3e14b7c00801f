#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Every brand the program tells apart, as the device and the update files spell it: GBK bytes
// (or ASCII), with the Chinese beside them. The rules that use them (identification, the
// configuration form, the update-file tests, the version-check rows, the system menu) name
// them from here, so a brand is spelt once.
namespace veltro::brand {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::array<std::uint8_t, 8> kHongyuan{0xba, 0xe8, 0xd4, 0xb6,
                                                       0xb5, 0xe7, 0xd7, 0xd3};  // 鸿远电子
inline constexpr std::array<std::uint8_t, 16> kChengchuan{
    0xb3, 0xce, 0xb4, 0xa8, 0xbf, 0xc6, 0xbc, 0xbc,
    0xd3, 0xd0, 0xcf, 0xde, 0xb9, 0xab, 0xcb, 0xbe};  // 澄川科技有限公司
inline constexpr std::array<std::uint8_t, 8> kTaifeng{0xcc, 0xa9, 0xb7, 0xe1,
                                                      0xca, 0xb5, 0xd2, 0xb5};  // 泰丰实业
inline constexpr std::array<std::uint8_t, 8> kYunshan{0xd4, 0xc6, 0xc9, 0xbc,
                                                      0xbf, 0xc6, 0xbc, 0xbc};  // 云杉科技
inline constexpr std::array<std::uint8_t, 10> kNewYunshan{0xd0, 0xc2, 0xd4, 0xc6, 0xc9, 0xbc,
                                                          0xbf, 0xc6, 0xbc, 0xbc};  // 新云杉科技
inline constexpr std::array<std::uint8_t, 8> kChiyu{0xb3, 0xdb, 0xd3, 0xee,
                                                    0xb5, 0xe7, 0xd7, 0xd3};  // 驰宇电子
inline constexpr std::array<std::uint8_t, 12> kTianhe{
    0xc9, 0xee, 0xdb, 0xda, 0xcc, 0xec, 0xba, 0xcf, 0xc6, 0xf4, 0xc3, 0xf7};  // 深圳天合启明
inline constexpr std::array<std::uint8_t, 24> kRuifeng{
    0xc8, 0xf0, 0xb7, 0xe1, 0xb9, 0xfa, 0xbc, 0xca, 0xcf, 0xe3, 0xb8, 0xdb, 0xb7,
    0xa2, 0xd5, 0xb9, 0xd3, 0xd0, 0xcf, 0xde, 0xb9, 0xab, 0xcb, 0xbe};  // 瑞丰国际香港发展有限公司
inline constexpr std::array<std::uint8_t, 6> kHezhongxin{0xba, 0xcf, 0xd6,
                                                         0xda, 0xd0, 0xc5};  // 合众信
inline constexpr std::array<std::uint8_t, 6> kVortis{'v', 'o', 'r', 't', 'i', 's'};
inline constexpr std::array<std::uint8_t, 11> kQingheFeifeiying{
    0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7, 0xc9, 0xb7, 0xc9, 0xd3, 0xa5};  // 青禾/飞飞鹰
inline constexpr std::array<std::uint8_t, 5> kEStar{0x45, 0xd0, 0xc7, 0xcd, 0xbe};  // E星途
inline constexpr std::array<std::uint8_t, 6> kJieanda{0xbd, 0xdd, 0xb0,
                                                      0xb2, 0xb4, 0xef};        // 捷安达
inline constexpr std::array<std::uint8_t, 4> kLeiting{0xc0, 0xd7, 0xf6, 0xaa};  // 雷霆
inline constexpr std::array<std::uint8_t, 3> kKvo{'K', 'V', 'O'};
inline constexpr std::array<std::uint8_t, 3> kHvx{'H', 'V', 'X'};
inline constexpr std::array<std::uint8_t, 7> kMotavex{'M', 'O', 'T', 'A', 'V', 'E', 'X'};

// A generic build carries this many blanks as its brand and accepts every device and file.
inline constexpr std::size_t kGenericLength = 21;

// Whether a brand is exactly the named one (a build brand compared whole).
bool Is(Bytes brand, Bytes named);

}  // namespace veltro::brand

namespace veltro {

// Whether bytes (a brand block, a trailer's brand field) start with a prefix.
bool BeginsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix);

}  // namespace veltro
