#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::win {

// An extended dialog template (DLGTEMPLATEEX) with the face of its font replaced by face; the
// controls follow unchanged. Empty when the bytes are not such a template with a font.
std::vector<std::uint8_t> WithFontFace(std::span<const std::uint8_t> dialogTemplate,
                                       std::wstring_view face);

// The first of the faces that the system has; empty when it has none of them.
std::wstring FirstInstalledFace(std::span<const std::wstring_view> faces);

// The Chinese UI face the dialogs are shown in: Microsoft YaHei, else SimSun; empty when the
// system has neither, and the templates keep theirs.
std::wstring DialogFace();

// The dialog template resource id of this program, in DialogFace() where there is one; to be
// used with the Indirect dialog calls. Empty when the resource is missing.
std::vector<std::uint8_t> LoadDialogTemplate(int id);

}  // namespace veltro::win
