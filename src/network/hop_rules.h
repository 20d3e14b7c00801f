#pragma once

#include <string>
#include <string_view>

namespace veltro {

// What the transfer makes of one answer's status, on every system alike. 401 and 407 are taken:
// their body is dropped and the transfer goes on as after an empty answer, unless a login is
// given; every other status but 200 and 206 fails the transfer.
bool IsAcceptedStatus(long status);
bool IsLoginStatus(long status);
// The answers that send the request elsewhere, when they name where.
bool IsRedirectStatus(long status);

// Why a URL the transfer is about to ask, the first one or one a redirect names, is refused.
enum class HopVerdict {
    Allowed,
    UnsupportedScheme,  // anything but http and https
    ReservedName,       // a host in the "invalid" domain, never handed to a resolver
};

// Judges a hop by its scheme and host as the URL parser of the system found them (any case).
HopVerdict JudgeHop(std::string_view scheme, std::string_view host);

// True for a host in the "invalid" domain, which RFC 6761 reserves as never resolving: looking
// it up can only leak the name to a resolver. Any case; a trailing root dot counts as none.
bool HostInInvalidDomain(std::string_view host);

}  // namespace veltro
