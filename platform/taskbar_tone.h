// Whether the taskbar, where the notification-area icon sits, is light or dark: the icon needs a
// picture that stands out from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oxu {

enum class TaskbarTone { light, dark };

// Where Windows (10 version 1903 and later) keeps the taskbar's colour mode, under
// HKEY_CURRENT_USER: 0 for a dark taskbar, 1 for a light one.
inline constexpr std::string_view kPersonalizeKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr std::string_view kSystemUsesLightTheme = "SystemUsesLightTheme";

// What the desktop tells about its colours.
struct DesktopColours {
    std::optional<std::uint32_t> system_uses_light_theme;  // missing on older systems
    bool high_contrast = false;                            // a high-contrast theme is on
    std::uint32_t text_colour = 0;                         // the theme's text colour, 0xRRGGBB
};

// The tone the icon's picture must stand out from. With high contrast on, the theme's own text
// colour decides (a light text colour is drawn on dark backgrounds, the taskbar's among them, so
// the taskbar counts as dark); otherwise the taskbar is dark when `system_uses_light_theme` is
// 0 or missing (systems before Windows 10 version 1903 have no such value, and dark taskbars),
// and light when it is anything else.
TaskbarTone taskbar_tone(const DesktopColours& colours);

// The desktop's colours now. Windows: the Personalize value, SPI_GETHIGHCONTRAST and
// GetSysColor(COLOR_WINDOWTEXT), read anew on every call; a value that cannot be read counts as
// missing. POSIX has no taskbar: the defaults, which give a light tone.
DesktopColours read_desktop_colours();

}  // namespace oxu
