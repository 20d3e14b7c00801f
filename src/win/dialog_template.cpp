/*
 * Loads this program's dialog templates with their font face swapped for the first installed one
 * of a short list. A bounds-checked Reader walks the template's variable-length header.
 * WithFontFace splices the new face in place of the old one and copies the control items after it.
 * DialogFace caches FirstInstalledFace's answer for the process, and LoadDialogTemplate falls back
 * to the resource's own bytes whenever the rewrite does not apply.
 */
#include "win/dialog_template.h"

#include <algorithm>
#include <cstring>

namespace veltro::win {

namespace {

// The fixed fields before the menu: version 2, signature 2, help id 4, extended style 4, style 4,
// item count 2, then x, y, cx and cy at 2 each, 26 bytes in all; the style starts after 2+2+4+4 =
// 12 bytes.
constexpr std::size_t kFixedHeader = 26;  // up to and with the dialog's place and size
constexpr std::size_t kStyleOffset = 12;

// Reads the template's parts in order; every read is checked against its end.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    bool Skip(std::size_t count) {
        // pos never passes the size, so the subtraction cannot wrap, and a short read leaves pos
        // where it was.
        if (bytes.size() - pos < count) return false;
        pos += count;
        return true;
    }
    bool Word(std::uint16_t* word) {
        if (bytes.size() - pos < 2) return false;
        *word = static_cast<std::uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
        pos += 2;
        return true;
    }
    // A string of UTF-16 units up to and with its terminating zero.
    bool String() {
        // Starts at 1 so at least one unit is read; an empty string is just its zero unit.
        for (std::uint16_t unit = 1; unit != 0;) {
            if (!Word(&unit)) return false;
        }
        return true;
    }
    // A name or an ordinal: none (0), an ordinal (0xFFFF and a number) or a string.
    bool NameOrOrdinal() {
        std::uint16_t first = 0;
        if (!Word(&first)) return false;
        if (first == 0) return true;
        if (first == 0xFFFF) return Skip(2);
        return String();
    }
    std::size_t Position() const { return pos; }

  private:
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

std::size_t AlignedToDword(std::size_t offset) {
    return (offset + 3) & ~static_cast<std::size_t>(3);
}

}  // namespace

std::vector<std::uint8_t> WithFontFace(std::span<const std::uint8_t> dialogTemplate,
                                       std::wstring_view face) {
    Reader reader(dialogTemplate);
    std::uint16_t version = 0, signature = 0;
    if (!reader.Word(&version) || !reader.Word(&signature) || version != 1 || signature != 0xFFFF ||
        !reader.Skip(kFixedHeader - 4)) {
        return {};
    }
    DWORD style = 0;
    // The Skip above proved at least 26 bytes, so these four are in range.
    std::memcpy(&style, dialogTemplate.data() + kStyleOffset, sizeof style);
    // Without DS_SETFONT the template holds no font fields, so there is no face to replace.
    if ((style & DS_SETFONT) == 0) return {};
    // Menu, class, caption, then the point size, weight, italic flag and character set.
    if (!reader.NameOrOrdinal() || !reader.NameOrOrdinal() || !reader.String() || !reader.Skip(6)) {
        return {};
    }
    const std::size_t faceStart = reader.Position();
    if (!reader.String()) return {};
    // Control items start on the next DWORD boundary after the old face; the min keeps the offset
    // in range when the template ends there without padding.
    const std::size_t controls = std::min(AlignedToDword(reader.Position()), dialogTemplate.size());

    std::vector<std::uint8_t> result(dialogTemplate.begin(), dialogTemplate.begin() + faceStart);
    for (const wchar_t unit : face) {
        result.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        result.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    result.insert(result.end(), {0, 0});
    // With the face starting at byte 40 and six units, the face and its zero end at 54 and the
    // controls follow at 56; the header's item count stays right because every item is copied as
    // is.
    result.resize(AlignedToDword(result.size()), 0);
    result.insert(result.end(), dialogTemplate.begin() + static_cast<std::ptrdiff_t>(controls),
                  dialogTemplate.end());
    return result;
}

std::wstring FirstInstalledFace(std::span<const std::wstring_view> faces) {
    const HDC screen = GetDC(nullptr);
    std::wstring found;
    for (const std::wstring_view face : faces) {
        LOGFONTW wanted{};
        wanted.lfCharSet = DEFAULT_CHARSET;
        // lfFaceName starts zeroed, so copying at most LF_FACESIZE - 1 units leaves it terminated;
        // a longer name is cut.
        face.copy(wanted.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
        bool present = false;
        EnumFontFamiliesExW(
            screen, &wanted,
            [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) -> int {
                *reinterpret_cast<bool*>(flag) = true;
                // Returning 0 ends the enumeration at the first match; DEFAULT_CHARSET lets the
                // face count in any character set.
                return 0;
            },
            reinterpret_cast<LPARAM>(&present), 0);
        if (present) {
            found = face;
            break;
        }
    }
    ReleaseDC(nullptr, screen);
    return found;
}

std::wstring DialogFace() {
    // Computed on the first call only and reused for every later dialog.
    static const std::wstring face = [] {
        const std::wstring_view faces[] = {L"Microsoft YaHei", L"SimSun"};
        return FirstInstalledFace(faces);
    }();
    return face;
}

std::vector<std::uint8_t> LoadDialogTemplate(int id) {
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    if (!bytes) return {};
    const std::span<const std::uint8_t> original(bytes, SizeofResource(module, found));
    const std::wstring face = DialogFace();
    std::vector<std::uint8_t> replaced =
        face.empty() ? std::vector<std::uint8_t>{} : WithFontFace(original, face);
    // Empty when no face was found or the bytes are not an extended template with DS_SETFONT; the
    // resource's bytes are then copied unchanged.
    if (!replaced.empty()) return replaced;
    return {original.begin(), original.end()};
}

}  // namespace veltro::win
