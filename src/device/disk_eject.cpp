/*
 * Decodes vendor strings of removable disks and ejects the disks whose vendor matches the
 * device's. A raw vendor string is cut at its first zero byte, read as hexadecimal digit pairs
 * when possible or else kept as plain printable text, then trimmed and capped at
 * kDescriptorNameBuffer - 1 bytes. EjectDisksOfDevice compares that name with kDiskVendorName,
 * ignoring case.
 */
#include "device/disk_eject.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "device/ascii_text.h"

namespace veltro {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsPrint(char c) {
    return std::isprint(static_cast<unsigned char>(c)) != 0;
}
bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Digits are lowered first, so upper-case hex is accepted. A whitespace character counts as digit
// 0, so "4 " gives 0x40. A trailing single digit is dropped. Any other character, or a decoded
// byte that is neither zero nor printable, fails the decoding, and the caller falls back to plain
// text.
std::optional<std::string> DecodeHex(const std::string& source) {
    std::string name;
    int high = -1;
    for (char raw : source) {
        const char c = LowerAscii(raw);
        const int digit = IsSpace(c) ? 0 : HexValue(c);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
            continue;
        }
        const char byte = static_cast<char>(high * 16 + digit);
        high = -1;
        if (byte != 0 && !IsPrint(byte)) return std::nullopt;
        name.push_back(byte);
    }
    // A zero byte ends the name where it stands.
    return name.substr(0, name.find('\0'));
}

std::string Trim(const std::string& name) {
    const auto first = std::find_if_not(name.begin(), name.end(), IsSpace);
    const auto last = std::find_if_not(name.rbegin(), name.rend(), IsSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

}  // namespace

// When the text is neither valid hex nor wholly printable, the name stays empty and matches no
// vendor.
std::string DecodeDescriptorString(const std::string& raw) {
    const std::string source = raw.substr(0, raw.find('\0'));
    std::string name;
    if (auto hex = DecodeHex(source)) {
        name = *hex;
    } else if (std::all_of(source.begin(), source.end(), IsPrint)) {
        name = source;
    }
    name = Trim(name);
    if (name.size() > kDescriptorNameBuffer - 1) name.resize(kDescriptorNameBuffer - 1);
    return name;
}

std::vector<std::string> EjectDisksOfDevice(DiskSystem& disks) {
    std::vector<std::string> ejected;
    for (const RemovableDisk& disk : disks.RemovableDisks()) {
        if (!EqualsIgnoringCase(DecodeDescriptorString(disk.vendorRaw), kDiskVendorName)) continue;
        // A disk is listed only when Eject reports success.
        if (disks.Eject(disk)) ejected.push_back(disk.id);
    }
    return ejected;
}

}  // namespace veltro
