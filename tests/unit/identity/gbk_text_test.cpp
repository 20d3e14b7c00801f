// The same table runs in the Linux build (iconv) and the Windows build (code page 936, under
// wine): both systems show the same text for the same bytes, and refuse the same texts.
#include "identity/gbk_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veltro {
namespace {

// Copies every byte, embedded zeros included; cases that need a zero build their string with an
// explicit length so the zero survives.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(GbkText, ReadsWhatConvertsAndDropsTheRest) {
    // Reading stops at the first zero and silently drops what does not convert: 0xFF, a lone lead
    // byte at the end, and user-defined pairs vanish. A lead byte followed by a byte that cannot
    // trail it loses only the lead, so the bytes c7 30 c7 7f read as "0" followed by 0x7F. The
    // four GB18030 bytes likewise yield just their two ASCII digits.
    const struct {
        const char* what;
        std::string gbk;
        std::string utf8;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII", "W73 ok", "W73 ok"},
        {"the build brand", "\xc7\xe0\xba\xcc/\xb7\xc9\xb7\xc9\xd3\xa5", "青禾/飞飞鹰"},
        {"ends at the first zero", std::string("ab\0\xc7\xe0", 5), "ab"},
        {"0x80 is the euro sign", "a\x80", "a€"},
        {"0xFF is nothing",
         "a\xff"
         "b",
         "ab"},
        {"a lone lead byte at the end", "a\xc7", "a"},
        {"a lead byte before a byte that cannot follow it", "\xc7\x30\xc7\x7f", "0\x7f"},
        {"a user-defined pair", "\xaa\xa1x", "x"},
        {"four bytes of GB18030", "\x81\x30\x81\x30", "00"},
        {"a middle dot", "\xa1\xa4", "·"},
        {"full-width letters", "\xa3\xc1\xa3\xc2", "ＡＢ"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> gbk = Bytes(c.gbk);
        EXPECT_EQ(GbkToUtf8(gbk), c.utf8) << c.what;
    }
}

// Utf8ToGbk either converts the whole text or refuses it. Characters GBK lacks, private-use
// characters and any malformed UTF-8 all refuse: a stray byte, a cut-off sequence, a lone
// continuation byte, an overlong form, a surrogate, or a code point above U+10FFFF.
TEST(GbkText, WritesOnlyTextThatHasAGbkForm) {
    const struct {
        const char* what;
        std::string utf8;
        bool converts;
        std::string gbk;
    } cases[] = {
        {"empty", "", true, ""},
        {"ASCII", "W73 ", true, "W73 "},
        {"the build brand", "青禾/飞飞鹰", true, "\xc7\xe0\xba\xcc/\xb7\xc9\xb7\xc9\xd3\xa5"},
        {"the euro sign", "€", true, "\x80"},
        {"a middle dot", "·", true, "\xa1\xa4"},
        {"an emoji", "a😀", false, ""},
        {"a character GBK lacks", "한", false, ""},
        {"a private-use character", "\xee\x80\x80", false, ""},
        {"a byte that is not UTF-8", "a\xff", false, ""},
        {"a cut-off character", "\xe9\x9d", false, ""},
        {"a continuation byte alone", "\x80", false, ""},
        {"an overlong slash", "\xc0\xaf", false, ""},
        {"a surrogate", "\xed\xa0\x80", false, ""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false, ""},
    };
    for (const auto& c : cases) {
        // The output starts out holding "kept", so a refusal that wrote anything would show.
        std::vector<std::uint8_t> gbk = Bytes("kept");
        EXPECT_EQ(Utf8ToGbk(c.utf8, &gbk), c.converts) << c.what;
        // A refused text leaves what was there.
        EXPECT_EQ(gbk, Bytes(c.converts ? c.gbk : "kept")) << c.what;
    }
}

}  // namespace
}  // namespace veltro
