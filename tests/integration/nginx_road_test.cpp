// The publisher's road through a real web server: nginx on loopback serves the version file and
// the package behind each kind of redirect, with a body as nginx writes one, gzip on for text,
// keep-alive, and a package larger than one read; the command line checks and updates through it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "integration/cli_run.h"
#include "integration/nginx_server.h"
#include "platform/temp_dir.h"
#include "sim/demo_publisher.h"
#include "update/update_file_writer.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

// One server of the publisher: how its version file and its package are redirected, and where
// to. A target under /missing/ is not there (404); one under /private/ is refused (403).
struct Road {
    const char* label;
    int status;
    bool relative;  // Location as a path, as nginx sends it with absolute_redirect off
    // {index} is replaced by the road's position in Roads(), so each server redirects to its own
    // folder under /v/. SetUpTestSuite writes a version file there that names that server's own
    // port.
    std::string versionTarget = "/v/{index}/qinghe.txt";
    // This is not passed through WithIndex: every road that redirects successfully sends the
    // package request to the same stored zip.
    std::string packageTarget = "/files/demo.zip";
};

// The list is built once on first call and kept for the whole program. Order matters: index i is
// the server on the i-th port, the first five roads are the ones that succeed, and the Failure
// table refers to entries 5 to 8 by position.
const std::vector<Road>& Roads() {
    static const std::vector<Road> roads{
        {"301", 301, false},
        {"302", 302, false},
        {"303", 303, false},
        {"307, relative", 307, true},
        {"308", 308, false},
        {"version file 404", 302, false, "/missing/qinghe.txt"},
        {"version file 403", 301, false, "/private/qinghe.txt"},
        {"package 404", 302, false, "/v/{index}/qinghe.txt", "/missing/demo.zip"},
        {"package 403", 307, false, "/v/{index}/qinghe.txt", "/private/demo.zip"},
    };
    return roads;
}

// Only the first {index} is replaced, and text without the mark comes back unchanged. For example,
// "/v/{index}/qinghe.txt" with index 3 gives "/v/3/qinghe.txt", while "/missing/qinghe.txt" stays
// as it is.
std::string WithIndex(std::string text, std::size_t index) {
    const std::string mark = "{index}";
    if (const auto at = text.find(mark); at != std::string::npos) {
        text.replace(at, mark.size(), std::to_string(index));
    }
    return text;
}

// ports must hold at least Roads().size() entries. Each block answers the version path and
// /pkg/demo.zip with the road's redirect, serves everything else from root, and refuses /private/
// with deny all (403). With absolute_redirect on, nginx sends a full URL with its own host and
// port; with it off, Location is the bare path.
std::string ServerBlocks(const std::vector<int>& ports, const fs::path& root) {
    std::string blocks;
    for (std::size_t i = 0; i < Roads().size(); ++i) {
        const Road& road = Roads()[i];
        const std::string status = std::to_string(road.status);
        blocks += "  server {\n    listen 127.0.0.1:" + std::to_string(ports[i]) + ";\n" +
                  "    root " + root.string() + ";\n" + "    absolute_redirect " +
                  (road.relative ? "off" : "on") + ";\n" +
                  "    location = " + sim::kDemoVersionPath + " { return " + status + " " +
                  WithIndex(road.versionTarget, i) + "; }\n" +
                  "    location = /pkg/demo.zip { return " + status + " " + road.packageTarget +
                  "; }\n" + "    location /private/ { deny all; }\n  }\n";
    }
    return blocks;
}

class NginxRoad : public testing::Test {
  protected:
    // Every early return leaves server null, so SetUp fails each test instead of the suite
    // crashing, unless the CLI is missing and the test is skipped. startError is set only when
    // nginx itself failed to start.
    static void SetUpTestSuite() {
        if (NginxServer::Program().empty()) return;
        work = platform::TempDir::Create();
        if (!work) return;
        const fs::path folder = work->PathFor("nginx");
        const fs::path root = folder / "www";
        fs::create_directories(root / "files");
        // Stored, not compressed: the package is then larger than one read of the transfer.
        const fs::path vup = root / "files" / "demo.vup";
        if (!WriteUpdateFile(vup.string(), sim::DemoUpdateContents())) return;
        const std::string pack = "bsdtar --format zip --options zip:compression=store -cf '" +
                                 (root / "files" / "demo.zip").string() + "' -C '" +
                                 (root / "files").string() + "' demo.vup";
        // The zip is made by bsdtar through the shell, so a missing bsdtar gives a nonzero status
        // and the suite stays unstarted.
        if (std::system(pack.c_str()) != 0) return;
        server = std::make_unique<NginxServer>();
        // Start chooses free ports and then calls the lambda with them, so root is only used while
        // Start runs.
        const bool started = server->Start(folder, Roads().size(), [&root](const auto& ports) {
            return ServerBlocks(ports, root);
        });
        if (!started) {
            startError = server->Log();
            server.reset();
            return;
        }
        // The version files are written after Start because each one names its own server's /pkg/
        // URL, and that needs the port Start chose. The first line is the published version and
        // the second is that URL.
        for (std::size_t i = 0; i < Roads().size(); ++i) {
            fs::create_directories(root / "v" / std::to_string(i));
            std::ofstream(root / "v" / std::to_string(i) / "qinghe.txt", std::ios::binary)
                << sim::kDemoVersion << "\r\n"
                << Url(i, "/pkg/demo.zip") << "\r\n";
        }
    }
    static void TearDownTestSuite() {
        server.reset();
        work.reset();
    }
    void SetUp() override {
        if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
        ASSERT_FALSE(NginxServer::Program().empty()) << "nginx is not installed (nginx-light)";
        ASSERT_TRUE(server) << "nginx did not start: " << startError;
    }

    // server must have started. Port throws std::out_of_range for an index past the last road.
    static std::string Url(std::size_t index, const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server->Port(index)) + path;
    }
    // Each road gets its own simulated-device folder, so every road starts from its own device
    // state. Version host A points at that road's nginx port.
    static std::string Options(std::size_t index) {
        return "--sim '" + work->PathFor("device-" + std::to_string(index)) +
               "' --version-host A=127.0.0.1:" + std::to_string(server->Port(index));
    }
    // What nginx logged of one answer: the request line, then status and body bytes.
    static bool Logged(const std::string& path, int status, bool withBody) {
        // The access log is shared by all servers and holds every earlier request, so a match from
        // any earlier answer counts too.
        std::ifstream in(work->PathFor("nginx/access.log"));
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        // withBody requires a body size that starts with a nonzero digit; without it, the size
        // must be 0.
        const std::regex answer("\"GET " + path + " HTTP/1.1\" " + std::to_string(status) + " " +
                                (withBody ? "[1-9]" : "0"));
        return std::regex_search(log, answer);
    }

    // It is optional because TempDir::Create can fail. TearDownTestSuite resets server before
    // work, so nginx ends before its folder is removed.
    static inline std::optional<platform::TempDir> work;
    static inline std::unique_ptr<NginxServer> server;
    // This is nginx's output from a failed start, reported by SetUp.
    static inline std::string startError;
};

TEST_F(NginxRoad, CheckAndOnlineUpdateFollowEveryRedirectKind) {
    const auto package = fs::file_size(server->Root() / "files" / "demo.zip");
    EXPECT_GT(package, 512u * 1024u) << "more than one read of the transfer";
    // Only the first five roads are used here, because their targets exist; the other four belong
    // to the failure test.
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(Roads()[i].label);
        const CliRun check = RunCli(Options(i) + " check");
        EXPECT_EQ(check.exitCode, 0) << check.output;
        // check prints the URL as the version file wrote it, which is the /pkg/ redirect path on
        // this road's port, not the package's final address.
        EXPECT_NE(
            check.output.find("network version: 20261201\npackage: " + Url(i, "/pkg/demo.zip")),
            std::string::npos)
            << check.output;

        const CliRun update = RunCli(Options(i) + " update --online --yes");
        EXPECT_EQ(update.exitCode, 0) << update.output;
        EXPECT_NE(update.output.find("更新成功！"), std::string::npos) << update.output;
        const CliRun info = RunCli(Options(i) + " info");
        EXPECT_NE(info.output.find("   当前版本：20261201"), std::string::npos) << info.output;

        // nginx's redirects came with their page; the files came whole.
        const std::string status = std::to_string(Roads()[i].status);
        // Both redirects must appear in the log with the road's status and a nonzero body, the
        // page nginx writes with a redirect.
        EXPECT_TRUE(Logged(sim::kDemoVersionPath, Roads()[i].status, true)) << status;
        EXPECT_TRUE(Logged("/pkg/demo.zip", Roads()[i].status, true)) << status;
    }
    // Every successful road ends at the same stored zip, served with 200.
    EXPECT_TRUE(Logged("/files/demo.zip", 200, true));
}

TEST_F(NginxRoad, AFailureBehindARedirectNamesTheFinalUrlAndStatus) {
    struct Failure {
        std::size_t road;
        const char* command;
        const char* text;
        std::string where;
        const char* cause;
    };
    // Roads 5 and 6 break the version file, so check fails. Roads 7 and 8 break only the package,
    // so the version check passes and the update fails.
    const std::vector<Failure> failures{
        {5, "check", "获取版本失败！请使用本地文件更新！", "/missing/qinghe.txt",
         "HTTP status 404"},
        {6, "check", "获取版本失败！请使用本地文件更新！", "/private/qinghe.txt",
         "HTTP status 403"},
        {7, "update --online --yes", "下载出错，请使用本地文件更新！", "/missing/demo.zip",
         "HTTP status 404"},
        {8, "update --online --yes", "下载出错，请使用本地文件更新！", "/private/demo.zip",
         "HTTP status 403"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(Roads()[f.road].label);
        const CliRun run = RunCli(Options(f.road) + " " + f.command);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(f.text), std::string::npos) << run.output;
        const std::string cause =
            std::string(f.cause) + ", at " + Url(f.road, f.where) + " (after 1 redirect)";
        EXPECT_NE(run.output.find(cause), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace veltro::test
