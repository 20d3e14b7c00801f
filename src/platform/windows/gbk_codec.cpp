#include "identity/gbk_codec.h"

#include <windows.h>

#include <array>

namespace veltro {

namespace {

// The system's code page for Simplified Chinese, its form of GBK.
constexpr UINT kGbkCodePage = 936;

}  // namespace

std::optional<char32_t> GbkCharToCodePoint(std::span<const std::uint8_t> gbk) {
    if (gbk.empty() || gbk.size() > 2) return std::nullopt;
    std::array<wchar_t, 2> wide{};
    // Without the flag a byte pair that maps to nothing would come back as the default
    // character and pass for a text.
    const int n = MultiByteToWideChar(
        kGbkCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(gbk.data()),
        static_cast<int>(gbk.size()), wide.data(), static_cast<int>(wide.size()));
    // Every GBK character lies in the Basic Multilingual Plane: one UTF-16 unit.
    if (n != 1) return std::nullopt;
    return static_cast<char32_t>(wide[0]);
}

bool AppendGbkChar(char32_t codePoint, std::vector<std::uint8_t>* gbk) {
    if (codePoint > 0xFFFF) return false;  // outside the plane GBK covers
    const wchar_t wide = static_cast<wchar_t>(codePoint);
    std::array<char, 4> out{};
    BOOL usedDefault = FALSE;
    // No best fit: a character without a GBK form must fail, not turn into a look-alike.
    const int n = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, &wide, 1, out.data(),
                                      static_cast<int>(out.size()), nullptr, &usedDefault);
    if (n <= 0 || n > 2 || usedDefault) return false;
    gbk->insert(gbk->end(), out.begin(), out.begin() + n);
    return true;
}

}  // namespace veltro
