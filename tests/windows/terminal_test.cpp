#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace veltro::test {
namespace {

// Output to the null device or a file is no terminal: progress there is written as lines, and
// nobody is asked a question (the C runtime's isatty takes the null device for one). wine's
// console without a window has neither modes nor code pages, so a console that is one, its
// width and the switch to UTF-8 cannot be shown here.
TEST(TerminalOnWindows, TheNullDeviceAndAFileAreNoTerminal) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "veltro-term.txt";
    for (const std::string& path : {std::string("NUL"), file.string()}) {
        std::FILE* stream = std::fopen(path.c_str(), "w");
        ASSERT_NE(stream, nullptr) << path;
        EXPECT_FALSE(platform::IsTerminal(stream)) << path;
        EXPECT_EQ(platform::TerminalColumns(stream), 0) << path;
        std::fclose(stream);
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace veltro::test
