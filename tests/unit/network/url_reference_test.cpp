/*
 * Tests two pieces of redirect handling: resolving a Location reference against the URL that was
 * asked, and judging whether a hop's scheme and host may be followed. It also tests which HTTP
 * statuses count as redirects and which count as accepted answers. Each part is a table walked in
 * a loop, so a failing row reports its own input.
 */
#include "network/url_reference.h"

#include <gtest/gtest.h>

#include "network/hop_rules.h"

namespace veltro {
namespace {

// The normal and abnormal examples of RFC 3986 (section 5.4), and what servers send in a
// Location: a bare name, a path with blanks, another host.
TEST(UrlReference, ResolvesAgainstTheUrlAsked) {
    // The base carries a parameter and a query. A bare query keeps the base path, a lone fragment
    // leaves the base whole, and a fragment after a path is dropped.
    const std::string base = "http://a/b/c/d;p?q";
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/../h", "http://a/b/c/h"},
        {"http://127.0.0.1:8080/p.zip", "http://127.0.0.1:8080/p.zip"},
        {"new file.zip", "http://a/b/c/new%20file.zip"},
        {"ftp://127.0.0.1/x", "ftp://127.0.0.1/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveReference(base, c.reference), c.resolved) << c.reference;
    // A base with no path still gets a slash before the name.
    EXPECT_EQ(ResolveReference("http://h:81", "p.zip"), "http://h:81/p.zip");
}

TEST(HopRules, OnlyHttpAndHttpsToNamesOutsideTheReservedDomain) {
    const struct {
        const char* scheme;
        const char* host;
        HopVerdict verdict;
    } cases[] = {
        {"http", "127.0.0.1", HopVerdict::Allowed},
        {"HTTPS", "update.example", HopVerdict::Allowed},
        {"ftp", "127.0.0.1", HopVerdict::UnsupportedScheme},
        {"file", "", HopVerdict::UnsupportedScheme},
        {"", "127.0.0.1", HopVerdict::UnsupportedScheme},
        {"http", "update.invalid", HopVerdict::ReservedName},
        {"http", "A.B.INVALID.", HopVerdict::ReservedName},
        {"http", "invalid", HopVerdict::ReservedName},
        {"http", "invalid.example", HopVerdict::Allowed},
        {"http", "notinvalid", HopVerdict::Allowed},
    };
    // Scheme case is ignored, an empty scheme is unsupported, and a trailing root dot does not
    // hide the reserved domain.
    for (const auto& c : cases) {
        EXPECT_EQ(JudgeHop(c.scheme, c.host), c.verdict) << c.scheme << "://" << c.host;
    }
    for (const long status : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirectStatus(status));
    for (const long status : {200, 206, 300, 304, 305, 401}) EXPECT_FALSE(IsRedirectStatus(status));
    // 401 and 407 are accepted answers beside 200 and 206, while 204 is not.
    for (const long status : {200, 206, 401, 407}) EXPECT_TRUE(IsAcceptedStatus(status));
    for (const long status : {204, 403, 404, 416, 500}) EXPECT_FALSE(IsAcceptedStatus(status));
}

}  // namespace
}  // namespace veltro
