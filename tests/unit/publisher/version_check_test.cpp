/*
 * Tests the update check's pieces. ChooseVersionUrl picks the version file's URL from the brand
 * block and a table of five host rows. ParseVersionFile splits a downloaded version file into its
 * version number and package URL. DownloadSpeedText builds the progress text. Brand blocks are
 * built by padding a prefix, and the host rows are replaced with predictable names so that URLs
 * can be compared exactly.
 */
#include "publisher/version_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltro {
namespace {

// Pads the prefix with spaces (0x20) up to size bytes. A size below the prefix's length cuts the
// prefix instead.
std::vector<std::uint8_t> Brand(std::vector<std::uint8_t> prefix, std::size_t size = 256) {
    prefix.resize(size, 0x20);
    return prefix;
}

VersionHosts TestHosts() {
    VersionHosts hosts;
    // Rows 'A' to 'E' become host-A to host-E, so each expected URL shows which row was chosen.
    for (char row = 'A'; row <= 'E'; ++row) hosts.Override(row, std::string("host-") + row);
    return hosts;
}

struct BrandCase {
    const char* name;
    std::vector<std::uint8_t> brand;
    std::string url;
};

TEST(ChooseVersionUrl, FollowsTheBrandTableByPrefix) {
    const std::vector<BrandCase> cases{
        {"qinghe",
         {0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7, 0xc9, 0xb7, 0xc9, 0xd3, 0xa5},
         "http://host-A/UserFiles/File/qinghe.txt"},
        {"E xingtu", {0x45, 0xd0, 0xc7, 0xcd, 0xbe}, "http://host-B/ditu/tq305k/tq305kUP.txt"},
        {"jieanda then more bytes",
         {0xbd, 0xdd, 0xb0, 0xb2, 0xb4, 0xef, 0x41, 0x42},
         "http://host-C/File/jieanda.txt"},
        {"yunshan",
         {0xd4, 0xc6, 0xc9, 0xbc, 0xbf, 0xc6, 0xbc, 0xbc},
         "http://host-D/UploadFiles/xinghaihao.txt"},
        {"new yunshan is row 5, not row 4",
         {0xd0, 0xc2, 0xd4, 0xc6, 0xc9, 0xbc, 0xbf, 0xc6, 0xbc, 0xbc},
         "http://host-E/images/UploadFile/yunshanzhixing.txt"},
        {"leiting shares host C", {0xc0, 0xd7, 0xf6, 0xaa}, "http://host-C/File/leiting.txt"},
        {"zeros", {0, 0, 0, 0}, ""},
        {"other brand", {'v', 'o', 'r', 't', 'i', 's'}, ""},
        {"prefix of a brand is not the brand", {0xc7, 0xe0, 0xba, 0xcc}, ""},
    };
    const VersionHosts hosts = TestHosts();
    for (const auto& c : cases) {
        // Brands that map to no URL and are shorter than eight bytes get a block of only four
        // bytes, with no blanks after them. The six-byte other brand is even cut to its first four
        // bytes by the resize. Every other case gets a full 256-byte block.
        const auto block = Brand(c.brand, c.brand.size() < 8 && c.url.empty() ? 4 : 256);
        EXPECT_EQ(ChooseVersionUrl(block, hosts), c.url) << c.name;
    }
}

TEST(VersionHosts, OverridesOnlyRowsAToE) {
    VersionHosts hosts;
    EXPECT_TRUE(hosts.Override('A', "127.0.0.1:8080"));
    // Only rows A to E take a host, and an empty host is refused as well. A refused override
    // returns false.
    EXPECT_FALSE(hosts.Override('F', "x"));
    EXPECT_FALSE(hosts.Override('B', ""));
    EXPECT_EQ(hosts.Host('A'), "127.0.0.1:8080");
    EXPECT_EQ(ChooseVersionUrl(
                  Brand({0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7, 0xc9, 0xb7, 0xc9, 0xd3, 0xa5}), hosts),
              "http://127.0.0.1:8080/UserFiles/File/qinghe.txt");
}

struct VersionFileCase {
    const char* name;
    std::string content;
    bool ok;
    std::int32_t version;
    std::string line1;
    std::string url;
};

TEST(ParseVersionFile, ReadsTwoLinesAsTextMode) {
    // 300 digits on one line. In the last case the first line stops at 259 characters with no line
    // end, and the remaining 41 digits are read as the second line. The version, too large for 32
    // bits, comes out as 2147483647.
    const std::string longLine(300, '7');
    // line1 always ends in a single \n whatever line end the file used. A file with fewer than two
    // lines is not ok, yet it still reports its first line.
    const std::vector<VersionFileCase> cases{
        {"CR LF lines", "20120315\r\nhttp://h/p.zip\r\n", true, 20120315, "20120315\n",
         "http://h/p.zip"},
        {"LF lines, extra lines ignored", "20130101\nhttp://h/q.7z\nthird\n", true, 20130101,
         "20130101\n", "http://h/q.7z"},
        {"no line end after the URL", "5\nhttp://h/r.rar", true, 5, "5\n", "http://h/r.rar"},
        {"one line only", "20120315\r\n", false, 0, "20120315\n", ""},
        {"empty file", "", false, 0, "", ""},
        {"empty first line is still a line", "\nhttp://h/p.zip\n", true, 0, "\n", "http://h/p.zip"},
        {"leading blanks and sign", "  +42abc\nu\n", true, 42, "  +42abc\n", "u"},
        // A version is a date, above 0: a negative number is none, "no version known".
        {"minus one", "-1\nu\n", true, -1, "-1\n", "u"},
        {"a negative number", "  -42abc\nu\n", true, -1, "  -42abc\n", "u"},
        {"a negative number past the field's range", "-99999999999\nu\n", true, -1,
         "-99999999999\n", "u"},
        {"no number", "abc\nu\n", true, 0, "abc\n", "u"},
        {"a long first line continues as the second", longLine + "\n", true, 2147483647,
         std::string(259, '7'), std::string(41, '7')},
    };
    for (const auto& c : cases) {
        const VersionFile file = ParseVersionFile(c.content);
        EXPECT_EQ(file.ok, c.ok) << c.name;
        EXPECT_EQ(file.line1, c.line1) << c.name;
        // For a failed file only ok and line1 are compared; version and URL are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(file.version, c.version) << c.name;
        EXPECT_EQ(file.packageUrl, c.url) << c.name;
    }
}

// The third argument is the speed in hundred-thousandths of Kb/s: 12050000 shows as 120.50 and
// 100000 as 1.00. At 1.00 Kb/s, 3605*1024 bytes left take 3605 seconds, which is one hour and five
// seconds.
TEST(DownloadSpeedText, MatchesTheWindowsText) {
    // 45.2 % of 100000 bytes at 120.5 KB/s with less than a second left.
    EXPECT_EQ(DownloadSpeedText(100000, 45200, 12050000),
              "下载进度45.20% 速度120.50Kb/s  剩余时间0秒");
    // One hour and five seconds left: no minutes part.
    EXPECT_EQ(DownloadSpeedText(3605 * 1024, 0, 100000),
              "下载进度0.00% 速度1.00Kb/s  剩余时间1小时5秒");
    // At 1.00 Kb/s, 125*1024 bytes left take 125 seconds, shown as two minutes and five seconds.
    EXPECT_EQ(DownloadSpeedText(125 * 1024, 0, 100000),
              "下载进度0.00% 速度1.00Kb/s  剩余时间2分钟5秒");
    // The finished transfer: speed 0, everything received.
    EXPECT_EQ(DownloadSpeedText(5000, 5000, 0), "下载进度100.00% 速度0.00Kb/s  剩余时间0秒");
    // No length known: no percentage to speak of, and no division by zero.
    EXPECT_EQ(DownloadSpeedText(0, 1234, 100000), "下载进度0.00% 速度1.00Kb/s  剩余时间0秒");
}

}  // namespace
}  // namespace veltro
