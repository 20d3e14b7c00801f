#include "identity/gbk_text.h"

#include <iconv.h>

#include <algorithm>
#include <vector>

namespace veltro {

std::string GbkToUtf8(std::span<const std::uint8_t> gbk) {
    const auto end = std::find(gbk.begin(), gbk.end(), 0);
    std::vector<char> in(gbk.begin(), end);
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in.begin(), in.end());
    std::string out;
    std::vector<char> buffer(in.size() * 4 + 4);
    char* src = in.data();
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer.data(), dst);
        if (r == static_cast<std::size_t>(-1) && srcLeft > 0) {
            ++src;  // skip a byte that is not GBK
            --srcLeft;
        }
    }
    iconv_close(cd);
    return out;
}

bool Utf8ToGbk(const std::string& utf8, std::vector<std::uint8_t>* gbk) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> in(utf8.begin(), utf8.end());
    std::vector<char> out(in.size() * 2 + 4);
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return false;
    gbk->assign(out.data(), dst);
    return true;
}

}  // namespace veltro
