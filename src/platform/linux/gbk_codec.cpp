#include "identity/gbk_codec.h"

#include <iconv.h>

#include <algorithm>
#include <array>

namespace veltro {

namespace {

// One conversion descriptor per direction and thread: a descriptor keeps state between calls
// and may not be shared between threads, and opening one per character costs a lookup each time.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter() {
        if (Usable()) iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in, or nothing; the number of bytes written to out.
    std::optional<std::size_t> Convert(std::span<const std::uint8_t> in, std::span<char> out) {
        std::array<char, 4> source{};
        if (!Usable() || in.size() > source.size()) return std::nullopt;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed call may leave a state behind
        std::copy(in.begin(), in.end(), source.begin());
        char* src = source.data();
        std::size_t srcLeft = in.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) ||
            srcLeft != 0) {
            return std::nullopt;
        }
        return out.size() - dstLeft;
    }

  private:
    bool Usable() const { return cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd;
};

}  // namespace

std::optional<char32_t> GbkCharToCodePoint(std::span<const std::uint8_t> gbk) {
    thread_local Converter toUnicode("UTF-32LE", "GBK");
    std::array<char, 8> out{};
    if (gbk.size() > 2 || toUnicode.Convert(gbk, out) != 4) return std::nullopt;
    char32_t codePoint = 0;
    for (int i = 3; i >= 0; --i) codePoint = (codePoint << 8) | static_cast<std::uint8_t>(out[i]);
    return codePoint;
}

bool AppendGbkChar(char32_t codePoint, std::vector<std::uint8_t>* gbk) {
    thread_local Converter fromUnicode("GBK", "UTF-32LE");
    const std::array<std::uint8_t, 4> in{
        static_cast<std::uint8_t>(codePoint), static_cast<std::uint8_t>(codePoint >> 8),
        static_cast<std::uint8_t>(codePoint >> 16), static_cast<std::uint8_t>(codePoint >> 24)};
    std::array<char, 8> out{};
    const auto written = fromUnicode.Convert(in, out);
    if (!written || *written == 0 || *written > 2) return false;
    gbk->insert(gbk->end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*written));
    return true;
}

}  // namespace veltro
