/*
 * Resolves a reference against a base URL in the manner of RFC 3986 section 5.2. Split breaks both
 * into scheme, authority, path and query. The target takes each part from the reference or the
 * base, and dot segments are removed from any path it gets from the reference. The reassembled
 * text has control, space and non-ASCII bytes percent-encoded. Fragments are dropped from both
 * inputs.
 */
#include "network/url_reference.h"

#include <cctype>
#include <string_view>

namespace veltro {

namespace {

struct UrlParts {
    std::string scheme;     // without its colon; empty when there is none
    std::string authority;  // after "//"; present tells whether "//" was there
    bool hasAuthority = false;
    std::string path;
    std::string query;  // with its "?"; empty when there is none
};

// Returns the index of the first colon when everything before it is a letter followed by letters,
// digits, '+', '-' or '.'. 0 means no scheme, so "a/b:c" or text without a colon is left whole for
// the path.
std::size_t SchemeLength(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') return i;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

UrlParts Split(std::string_view text) {
    UrlParts parts;
    // The fragment is cut first, so a '?' or '/' inside it never counts.
    text = text.substr(0, text.find('#'));
    if (const std::size_t n = SchemeLength(text)) {
        parts.scheme = text.substr(0, n);
        text.remove_prefix(n + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const std::size_t end = text.find_first_of("/?");
        parts.authority = text.substr(0, end);
        parts.hasAuthority = true;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    }
    const std::size_t question = text.find('?');
    parts.path = text.substr(0, question);
    if (question != std::string_view::npos) parts.query = text.substr(question);
    return parts;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        // Each pass consumes one leading piece: "/a/b/../c" moves "/a" and "/b" to output, then
        // "/../" drops "/b" and leaves "/c", giving "/a/c".
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const std::size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const std::size_t next = input.find('/', input.starts_with("/") ? 1 : 0);
            output += input.substr(0, next);
            input = next == std::string_view::npos ? std::string_view{} : input.substr(next);
        }
    }
    return output;
}

std::string Merge(const UrlParts& base, const std::string& path) {
    if (base.hasAuthority && base.path.empty()) return "/" + path;
    const std::size_t slash = base.path.rfind('/');
    return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
}

std::string Encoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes at or below space and from DEL up are escaped; '%' passes through, so text that is
        // already escaped stays as it is.
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string ResolveReference(const std::string& baseText, const std::string& reference) {
    const UrlParts base = Split(baseText);
    const UrlParts ref = Split(reference);
    UrlParts target;
    if (!ref.scheme.empty()) {
        target = ref;
        // A reference with its own scheme keeps all its parts, with only its path cleaned of dot
        // segments.
        target.path = RemoveDotSegments(ref.path);
    } else {
        target.scheme = base.scheme;
        if (ref.hasAuthority) {
            target.authority = ref.authority;
            target.hasAuthority = true;
            target.path = RemoveDotSegments(ref.path);
            target.query = ref.query;
        } else {
            target.authority = base.authority;
            target.hasAuthority = base.hasAuthority;
            if (ref.path.empty()) {
                target.path = base.path;
                // An empty reference path keeps the base path, and the base query too unless the
                // reference brings its own.
                target.query = ref.query.empty() ? base.query : ref.query;
            } else {
                target.path =
                    RemoveDotSegments(ref.path.starts_with("/") ? ref.path : Merge(base, ref.path));
                target.query = ref.query;
            }
        }
    }
    std::string url = target.scheme + ":";
    if (target.hasAuthority) url += "//" + target.authority;
    return Encoded(url + target.path + target.query);
}

}  // namespace veltro
