#pragma once

#include <string>

namespace veltro {

// True when the URL's host lies in the "invalid" domain, which RFC 6761 reserves as never
// resolving: looking it up can only leak the name to a resolver, so it is refused unasked.
bool NamesInvalidDomain(const std::string& url);

}  // namespace veltro
