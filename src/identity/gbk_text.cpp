#include "identity/gbk_text.h"

#include <algorithm>
#include <optional>

#include "identity/gbk_codec.h"

namespace veltro {

namespace {

bool IsLeadByte(std::uint8_t b) {
    return b >= 0x81 && b <= 0xFE;
}

bool IsTrailByte(std::uint8_t b) {
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// The systems' tables disagree only on the private use area: code page 936 maps GBK's
// user-defined areas (2149 pairs) there, iconv leaves them out. Such a code point shows nothing
// anyone can read, so it counts as no character on both.
bool IsPrivateUse(char32_t codePoint) {
    return codePoint >= 0xE000 && codePoint <= 0xF8FF;
}

std::optional<char32_t> CharOf(std::span<const std::uint8_t> gbk) {
    const auto codePoint = GbkCharToCodePoint(gbk);
    if (!codePoint || IsPrivateUse(*codePoint)) return std::nullopt;
    return codePoint;
}

void AppendUtf8(char32_t c, std::string* out) {
    const auto add = [out](unsigned value) { out->push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        add(c);
    } else if (c < 0x800) {
        add(0xC0 | (c >> 6));
        add(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        add(0xE0 | (c >> 12));
        add(0x80 | ((c >> 6) & 0x3F));
        add(0x80 | (c & 0x3F));
    } else {
        add(0xF0 | (c >> 18));
        add(0x80 | ((c >> 12) & 0x3F));
        add(0x80 | ((c >> 6) & 0x3F));
        add(0x80 | (c & 0x3F));
    }
}

// The length of the UTF-8 sequence a byte starts; 0 for a byte that starts none.
int SequenceLength(std::uint8_t first) {
    if (first < 0x80) return 1;
    if (first < 0xC2) return 0;  // a continuation byte, or the start of an overlong form
    if (first < 0xE0) return 2;
    if (first < 0xF0) return 3;
    return first < 0xF5 ? 4 : 0;
}

// The code point that starts at text[*at], moving *at past it; none for bytes that are not
// UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate, past U+10FFFF).
std::optional<char32_t> NextCodePoint(const std::string& text, std::size_t* at) {
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(*at);
    const int length = SequenceLength(first);
    if (length == 0 || *at + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
    char32_t c = length == 1 ? first : first & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const std::uint8_t next = byte(*at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    *at += static_cast<std::size_t>(length);
    return c;
}

}  // namespace

std::string GbkToUtf8(std::span<const std::uint8_t> gbk) {
    const std::size_t size =
        static_cast<std::size_t>(std::find(gbk.begin(), gbk.end(), 0) - gbk.begin());
    std::string out;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t b = gbk[at];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++at;
            continue;
        }
        // A lead byte whose pair is no character is dropped alone: the next byte may start one.
        if (at + 1 < size && IsLeadByte(b) && IsTrailByte(gbk[at + 1])) {
            if (const auto c = CharOf(gbk.subspan(at, 2))) {
                AppendUtf8(*c, &out);
                at += 2;
                continue;
            }
        }
        if (const auto c = CharOf(gbk.subspan(at, 1))) AppendUtf8(*c, &out);
        ++at;
    }
    return out;
}

bool Utf8ToGbk(const std::string& utf8, std::vector<std::uint8_t>* gbk) {
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = NextCodePoint(utf8, &at);
        if (!c || IsPrivateUse(*c)) return false;
        if (*c < 0x80) {
            out.push_back(static_cast<std::uint8_t>(*c));
        } else if (!AppendGbkChar(*c, &out)) {
            return false;
        }
    }
    *gbk = std::move(out);
    return true;
}

}  // namespace veltro
