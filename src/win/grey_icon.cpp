/*
 * Makes a grey copy of an icon: its colour bitmap is read as 32-bit pixels, each colour is
 * replaced by its weighted brightness, and a new icon is built from that bitmap and the original
 * mask.
 */
#include "win/grey_icon.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace veltro::win {

namespace {

// Brightness as the eye weighs the three colours, in the same 0-255 range.
std::uint8_t Grey(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // Adding 500 rounds to the nearest value; pure red (255, 0, 0) gives (76245 + 500) / 1000 =
    // 76, and white stays 255 since the weights sum to 1000.
    return static_cast<std::uint8_t>((red * 299 + green * 587 + blue * 114 + 500) / 1000);
}

}  // namespace

HICON GreyCopy(HICON icon) {
    ICONINFO info{};
    // GetIconInfo returns bitmaps of its own, which are deleted at the end on every path.
    if (!icon || !GetIconInfo(icon, &info)) return nullptr;
    HICON grey = nullptr;
    BITMAP colour{};
    // An icon without a colour bitmap yields null.
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof colour, &colour)) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = colour.bmWidth;
        format.bmiHeader.biHeight = -colour.bmHeight;  // top row first
        format.bmiHeader.biPlanes = 1;
        // At 32 bits each pixel lies as blue, green, red, alpha, which the loop below relies on.
        format.bmiHeader.biBitCount = 32;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(colour.bmWidth) *
                                         static_cast<std::size_t>(colour.bmHeight) * 4);
        const HDC screen = GetDC(nullptr);
        const bool read = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(colour.bmHeight),
                                    pixels.data(), &format, DIB_RGB_COLORS) != 0;
        if (read) {
            for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
                const std::uint8_t value = Grey(pixels[i + 2], pixels[i + 1], pixels[i]);
                pixels[i] = pixels[i + 1] = pixels[i + 2] = value;  // alpha stays
            }
            void* bits = nullptr;
            const HBITMAP greyBitmap =
                CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (greyBitmap && bits) {
                std::copy(pixels.begin(), pixels.end(), static_cast<std::uint8_t*>(bits));
                ICONINFO greyInfo = info;
                greyInfo.hbmColor = greyBitmap;
                grey = CreateIconIndirect(&greyInfo);
            }
            // CreateIconIndirect copies the bitmaps, so this one is freed whether or not the icon
            // was made.
            if (greyBitmap) DeleteObject(greyBitmap);
        }
        ReleaseDC(nullptr, screen);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return grey;
}

}  // namespace veltro::win
