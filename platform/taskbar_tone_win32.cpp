#include <windows.h>

#include "platform/registry.h"
#include "platform/taskbar_tone.h"

namespace oxu {

DesktopColours read_desktop_colours() {
    DesktopColours colours;
    colours.system_uses_light_theme = user_registry_dword(kPersonalizeKey, kSystemUsesLightTheme);
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    colours.high_contrast =
        SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE &&
        (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    // A high-contrast theme promises that its text colour stands out from its backgrounds, the
    // taskbar's included; COLOR_WINDOWTEXT is that colour (the "Text" choice in the contrast
    // settings). Button text would do as well in the themes Windows ships, but users who make
    // their own theme change "Text" first. COLORREF is 0x00BBGGRR.
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    colours.text_colour = static_cast<std::uint32_t>(GetRValue(text)) << 16 |
                          static_cast<std::uint32_t>(GetGValue(text)) << 8 | GetBValue(text);
    return colours;
}

}  // namespace oxu
