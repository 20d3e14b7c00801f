#pragma once

#include <string>

namespace veltro::platform {

// The program keeps its texts and paths in UTF-8 (its manifest makes UTF-8 the active code page,
// so its arguments arrive so too); the system's wide interfaces take UTF-16. These convert at
// that boundary and nowhere else. Invalid input gives an empty result.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// The system's words for an error code, in UTF-8, without the trailing line end.
std::string SystemErrorText(unsigned long code);

}  // namespace veltro::platform
