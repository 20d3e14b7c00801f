// The version check as `check` tells it and as `update --online` acts on it, for one version file
// after another from the local update server: a package the check names is the package the
// update fetches and writes, and a check that found none is the update's cause for refusing.

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "integration/cli_run.h"
#include "platform/linux/archiver_host.h"
#include "platform/temp_dir.h"
#include "sim/demo_publisher.h"
#include "sim/update_server.h"

namespace veltro::test {
namespace {

constexpr const char* kPackagePath = "/packages/demo.zip";
constexpr const char* kCheckFailed = "获取版本失败！请使用本地文件更新！";
constexpr const char* kChooseValidFile = "请选择正确的更新文件！";
constexpr const char* kNoPackage = "no local file chosen and no package known: ";

// A port on loopback where nothing listens: one a server held and has let go.
int ClosedPort() {
    sim::UpdateServer server;
    return server.Start() ? server.Port() : 0;
}

nlohmann::json Document(const CliRun& run) {
    return nlohmann::json::parse(run.output, nullptr, false);
}

TEST(CheckAndOnlineUpdate, AgreeOnEveryVersionFile) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    sim::UpdateServer server;
    ASSERT_TRUE(server.Start());
    platform::LinuxArchiverHost archivers;
    auto work = platform::TempDir::Create();
    ASSERT_TRUE(work);
    std::string error;
    if (!sim::PublishDemoUpdate(server, archivers, work->Path(), &error)) GTEST_SKIP() << error;
    const std::string package = server.Url(kPackagePath);
    const std::string here = "127.0.0.1:" + std::to_string(server.Port());
    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());

    struct Case {
        const char* name;
        std::string versionFile;
        std::string host;
        int status = 200;
        // The check names the package, with this network version; else it fails with this
        // message and a detail that holds the cause.
        std::optional<std::int32_t> netVersion;
        std::string message;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"a version", "20261201\r\n" + package + "\r\n", here, 200, 20261201, "", ""},
        {"no number: no version, still a package", "beta\r\n" + package + "\r\n", here, 200, 0, "",
         ""},
        {"-1: no version known, still a package", "-1\r\n" + package + "\r\n", here, 200, -1, "",
         ""},
        {"a negative number is no version either", "-20261201\r\n" + package + "\r\n", here, 200,
         -1, "", ""},
        {"a negative number past the field's range", "-99999999999\r\n" + package + "\r\n", here,
         200, -1, "", ""},
        {"a bare line end for the package", "20261201\r\n\r\n", here, 200, std::nullopt,
         "the version file names no package", ""},
        {"one line only", "20261201\r\n", here, 200, std::nullopt, kCheckFailed,
         "the version file lacks its two lines"},
        {"forbidden", "", here, 403, std::nullopt, kCheckFailed, "HTTP status 403"},
        {"nothing listens", "", closed, 200, std::nullopt, kCheckFailed,
         "Couldn't connect to server"},
        {"a name that is never looked up", "", "update.veltro.invalid", 200, std::nullopt,
         kCheckFailed, "Couldn't resolve host name"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        sim::ServeOptions answer;
        answer.status = c.status;
        server.Serve(sim::kDemoVersionPath, c.versionFile, answer);
        // A device fresh from the factory for each file, older than the package.
        const std::string device = work->PathFor("device-" + std::to_string(i));
        const std::string options = "--json --sim '" + device + "' --version-host A=" + c.host;
        const auto errors = work->PathFor("stderr");
        const std::size_t fetched = server.RequestCount(kPackagePath);

        const CliRun check = RunCli(options + " check", {}, errors);
        const nlohmann::json told = Document(check);
        ASSERT_FALSE(told.is_discarded()) << check.output << check.errors;
        const CliRun update = RunCli(options + " --yes update --online", {}, errors);
        const nlohmann::json did = Document(update);
        ASSERT_FALSE(did.is_discarded()) << update.output << update.errors;

        if (c.netVersion) {
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_EQ(told["packageUrl"], package);
            EXPECT_EQ(told["netVersion"], *c.netVersion);
            EXPECT_EQ(update.exitCode, 0) << update.output << update.errors;
            EXPECT_EQ(did["result"], "更新成功！");
            EXPECT_EQ(server.RequestCount(kPackagePath), fetched + 1);
            continue;
        }
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_EQ(told["error"], c.message);
        const std::string checkDetail = told["detail"];
        EXPECT_NE(checkDetail.find(c.cause), std::string::npos) << checkDetail;
        // The update keeps the window's text and tells why it has no package: the check's own
        // cause, word for word.
        EXPECT_EQ(update.exitCode, 1);
        EXPECT_EQ(did["error"], kChooseValidFile);
        const std::string why = c.message == kCheckFailed
                                    ? "the version check failed: " + checkDetail
                                    : std::string("the version file names no package");
        EXPECT_EQ(did["detail"], kNoPackage + why);
        EXPECT_EQ(server.RequestCount(kPackagePath), fetched);
    }
}

}  // namespace
}  // namespace veltro::test
