// The program's icon, compiled into the executable.
#pragma once

#include <span>
#include <string_view>

namespace oxu {

// The name of the icon's copy in the user's temporary folder: the tray loads that file and
// GET /favicon.ico serves it.
inline constexpr std::string_view kIconFileName = "pyrel.ico";

// The whole icon as an ICO file: a 256 px PNG followed by 32-bit bitmaps of 128, 96, 72, 64, 48,
// 32, 24 and 16 px. The bytes stay valid for the life of the process. Never fails: the bytes are
// part of the build, and a build that lost them ends the calling thread with a fatal error.
std::span<const unsigned char> icon_image();

// The executable's icon resource that holds the light variant (Windows).
inline constexpr int kLightIconResource = 2;

// The light variant as an ICO file: the same pictogram in white, with the same images in the
// same order and the same alpha, for dark taskbars. The icon file and the icon route never use
// it. Windows: rebuilt once from icon resource kLightIconResource, so it is what the tray
// loads; elsewhere compiled in. Never fails; a build that lost it ends the calling thread with
// a fatal error.
std::span<const unsigned char> light_icon_image();

}  // namespace oxu
