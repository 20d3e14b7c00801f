/*
 * Runs Download against the local HTTP server in DownloadRig and checks the result code and the
 * local file for refused statuses, server and proxy login, and the access types. A result is
 * compared as a pair of DownloadCode and a number, which is the HTTP status or the curl code.
 * Login prompts go through the promptLogin event that Prompter supplies. Each case builds a fresh
 * rig, so server routes, the local file and the event log do not carry over between cases.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "unit/network/download_rig.h"

namespace veltro::test {
namespace {

TEST(HttpDownloadAnswers, RefusedStatusDeletesTheLocalFile) {
    struct Case {
        int status;
        bool fileBefore;
    };
    // Every listed status counts as refused, 204 included, and a file left there beforehand is
    // deleted as well.
    const Case cases[] = {{404, false}, {404, true}, {500, false}, {403, true}, {204, false}};
    for (const Case& c : cases) {
        DownloadRig rig;
        sim::ServeOptions options;
        options.status = c.status;
        rig.server.Serve("/v.txt", "error page", options);
        if (c.fileBefore) WriteBytes(rig.Local(), Pattern(10));
        const DownloadResult result = rig.Fetch(rig.server.Url("/v.txt"));
        EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::HttpStatus, std::int64_t{c.status}))
            << c.status;
        // No event is logged at all, not even a start.
        EXPECT_TRUE(rig.log.All().empty()) << c.status << ": nothing but the result";
        EXPECT_FALSE(rig.LocalExists()) << c.status;
    }
}

TEST(HttpDownloadAnswers, UnregisteredPathIs404) {
    DownloadRig rig;
    // A path the server was never given is answered with 404 and handled like any refused status.
    EXPECT_EQ(CodeOf(rig.Fetch(rig.server.Url("/File/jieanda.txt"))),
              std::make_pair(DownloadCode::HttpStatus, std::int64_t{404}));
    EXPECT_FALSE(rig.LocalExists());
}

// A caller that answers the login prompt with the given user name, and counts the prompts.
struct Prompter {
    DownloadEvents Events(EventLog& log) {
        // Starts from the log's events and replaces only promptLogin. Each prompt records its
        // status; an empty answer declines with nullopt, and otherwise the answer is returned with
        // the password the server expects.
        DownloadEvents events = log.Events();
        events.promptLogin = [this](long status) -> std::optional<Credentials> {
            statuses.push_back(status);
            if (answer.empty()) return std::nullopt;
            return Credentials{answer, "secret"};
        };
        return events;
    }
    std::string answer;
    std::vector<long> statuses;
};

TEST(HttpDownloadAnswers, ServerLogin) {
    struct Case {
        const char* label;
        std::string user;
        std::string password;
        bool prompt;
        std::string promptAnswer;
        bool gotBody;  // else an empty file after DownloadCode::Ok
        std::size_t prompts;
    };
    // A login that fails still ends as Ok with an empty local file, while the Started event
    // reports the length of the 401 page. Wrong stored credentials are not followed by a prompt.
    // An answer is used only when the prompt flag is set.
    const std::vector<Case> cases{
        {"no credentials", "", "", false, "", false, 0},
        {"prompt, nobody answers", "", "", true, "", false, 1},
        {"right credentials", "ann", "secret", false, "", true, 0},
        {"wrong password: not asked again", "ann", "wrong", true, "ann", false, 0},
        {"prompt answered", "", "", true, "ann", true, 1},
        {"prompt flag clear: never asked", "", "", false, "ann", false, 0},
    };
    const auto body = Pattern(5000);
    for (const Case& c : cases) {
        DownloadRig rig;
        sim::ServeOptions options;
        options.user = "ann";
        options.password = "secret";
        rig.server.Serve("/p.zip", body, options);
        Prompter prompter;
        prompter.answer = c.promptAnswer;
        DownloadRequest request = rig.Request(rig.server.Url("/p.zip"));
        request.serverLogin = {c.user, c.password};
        request.promptServerLogin = c.prompt;
        const DownloadResult result = Download(request, {}, prompter.Events(rig.log));

        EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::Ok, std::int64_t{0})) << c.label;
        EXPECT_EQ(rig.LocalBytes(), c.gotBody ? body : std::vector<std::uint8_t>{}) << c.label;
        const auto started = rig.log.Of(Told::Started);
        ASSERT_EQ(started.size(), 1u) << c.label;
        EXPECT_EQ(started[0].value,
                  c.gotBody ? body.size() : std::string("Authorization required").size())
            << c.label << ": the length of the answer that was taken";
        EXPECT_EQ(prompter.statuses.size(), c.prompts) << c.label;
        // Every prompt here comes from a 401.
        for (long s : prompter.statuses) EXPECT_EQ(s, 401) << c.label;
    }
}

// The local server also answers as a proxy: a request for an address where nothing listens
// (port 1) reaches it only through the proxy; straight there it is refused (curl code 7).
TEST(HttpDownloadAnswers, AccessTypes) {
    struct Case {
        const char* label;
        std::int32_t access;
        bool proxyInEnvironment;
        std::pair<DownloadCode, std::int64_t> result;
        bool gotBody;
    };
    const std::vector<Case> cases{
        {"preconfigured follows the environment",
         kAccessPreconfig,
         true,
         {DownloadCode::Ok, 0},
         true},
        {"preconfigured without a proxy goes direct",
         kAccessPreconfig,
         false,
         {DownloadCode::RequestFailed, 7},
         false},
        {"direct ignores the environment",
         kAccessDirect,
         true,
         {DownloadCode::RequestFailed, 7},
         false},
        {"named proxy", kAccessProxy, false, {DownloadCode::Ok, 0}, true},
    };
    const auto body = Pattern(3000);
    for (const Case& c : cases) {
        DownloadRig rig;
        rig.server.Serve("/via/proxy.txt", body);
        // The rig's own server doubles as the proxy.
        const std::string proxy = "127.0.0.1:" + std::to_string(rig.server.Port());
        // http_proxy is set for this one run and removed right after the call, before any
        // assertion can leave the loop, so later cases see an unchanged environment.
        if (c.proxyInEnvironment) setenv("http_proxy", ("http://" + proxy).c_str(), 1);
        // Nothing listens on port 1, so only a request routed through the proxy reaches the
        // server; going there directly fails with curl code 7.
        DownloadRequest request = rig.Request("http://127.0.0.1:1/via/proxy.txt");
        request.proxy = proxy;
        request.accessType = c.access;
        const DownloadResult result = rig.Run(request);
        unsetenv("http_proxy");

        EXPECT_EQ(CodeOf(result), c.result) << c.label;
        if (c.gotBody) {
            EXPECT_EQ(rig.LocalBytes(), body) << c.label;
            ASSERT_EQ(rig.server.Requests().size(), 1u) << c.label;
            // Sent through a proxy, the request target is the full absolute URL.
            EXPECT_EQ(rig.server.Requests()[0].target, "http://127.0.0.1:1/via/proxy.txt");
        } else {
            EXPECT_FALSE(rig.LocalExists()) << c.label;
        }
    }
}

TEST(HttpDownloadAnswers, ProxyLogin) {
    struct Case {
        const char* label;
        std::string proxyUser;
        bool prompt;
        std::string promptAnswer;
        bool gotBody;
    };
    // Without a proxy user, the 407 page is dropped and the result is still Ok with an empty file.
    // A stored proxy user or an answered prompt gets the body.
    const std::vector<Case> cases{
        {"no proxy user: 407 body dropped, empty file", "", false, "", false},
        {"proxy user", "pat", false, "", true},
        {"prompt answered", "", true, "pat", true},
    };
    const auto body = Pattern(3000);
    for (const Case& c : cases) {
        DownloadRig rig;
        sim::ServeOptions options;
        options.user = "pat";
        options.password = "secret";
        options.proxyAuth = true;
        rig.server.Serve("/via/proxy.txt", body, options);
        Prompter prompter;
        prompter.answer = c.promptAnswer;
        DownloadRequest request = rig.Request("http://127.0.0.1:1/via/proxy.txt");
        request.proxy = "127.0.0.1:" + std::to_string(rig.server.Port());
        request.proxyLogin = {c.proxyUser, "secret"};
        request.accessType = kAccessProxy;
        request.promptProxyLogin = c.prompt;
        const DownloadResult result = Download(request, {}, prompter.Events(rig.log));
        EXPECT_EQ(CodeOf(result), std::make_pair(DownloadCode::Ok, std::int64_t{0})) << c.label;
        EXPECT_EQ(rig.LocalBytes(), c.gotBody ? body : std::vector<std::uint8_t>{}) << c.label;
        // Every prompt here comes from a 407.
        for (long s : prompter.statuses) EXPECT_EQ(s, 407) << c.label;
    }
}

}  // namespace
}  // namespace veltro::test
