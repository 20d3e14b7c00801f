// The "invalid" domain never resolves (RFC 6761), so a URL naming it is refused before any lookup.

#include <gtest/gtest.h>

#include "network/invalid_domain.h"

namespace veltro {
namespace {

TEST(InvalidDomain, OnlyHostsInTheReservedDomainAreRefused) {
    const struct {
        const char* url;
        bool refused;
    } cases[] = {
        {"http://veltro.invalid/version.txt", true},
        {"http://a.b.INVALID:8080/x", true},
        {"http://invalid/", true},
        {"http://update.invalid./v", true},  // the root label does not hide it
        {"update.invalid/v", true},          // without a scheme, as curl takes it
        {"http://127.0.0.1:8080/v", false},
        {"http://invalid.example/v", false},
        {"http://notinvalid/v", false},
        {"http://user@host.invalidity/v", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NamesInvalidDomain(c.url), c.refused) << c.url;
}

}  // namespace
}  // namespace veltro
