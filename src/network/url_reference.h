#pragma once

#include <string>

namespace veltro {

// Where a redirect's Location sends the request: the reference resolved against the URL that
// was asked (RFC 3986, section 5.2), without a fragment, and with blanks, control characters and
// bytes outside ASCII percent-encoded as browsers send them. For a transport whose system does
// not resolve references itself.
std::string ResolveReference(const std::string& base, const std::string& reference);

}  // namespace veltro
