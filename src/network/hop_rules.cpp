/*
 * Classifies HTTP statuses and judges each request hop by its scheme and host. Lower folds case
 * byte by byte through unsigned char, so bytes above 127 reach tolower as valid values.
 */
#include "network/hop_rules.h"

#include <cctype>

namespace veltro {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

bool IsAcceptedStatus(long status) {
    return status == 200 || status == 206 || IsLoginStatus(status);
}

bool IsLoginStatus(long status) {
    return status == 401 || status == 407;
}

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HopVerdict JudgeHop(std::string_view scheme, std::string_view host) {
    const std::string lower = Lower(scheme);
    // Compared case-insensitively: "HTTPS" passes, "ftp" is refused.
    if (lower != "http" && lower != "https") return HopVerdict::UnsupportedScheme;
    if (HostInInvalidDomain(host)) return HopVerdict::ReservedName;
    return HopVerdict::Allowed;
}

bool HostInInvalidDomain(std::string_view host) {
    std::string lower = Lower(host);
    // For example "Foo.INVALID." becomes "foo.invalid" and matches; "invalid.com" and "notinvalid"
    // do not.
    if (lower.ends_with(".")) lower.pop_back();  // the root label
    return lower == "invalid" || lower.ends_with(".invalid");
}

}  // namespace veltro
