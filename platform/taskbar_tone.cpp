#include "platform/taskbar_tone.h"

namespace oxu {
namespace {

// Light or dark as the eye sees it: ITU-R BT.601 luma of the colour, against the middle.
bool is_light(std::uint32_t rgb) {
    const std::uint32_t red = rgb >> 16 & 0xFF;
    const std::uint32_t green = rgb >> 8 & 0xFF;
    const std::uint32_t blue = rgb & 0xFF;
    return 299 * red + 587 * green + 114 * blue >= 1000 * 128;
}

}  // namespace

TaskbarTone taskbar_tone(const DesktopColours& colours) {
    if (colours.high_contrast) {
        return is_light(colours.text_colour) ? TaskbarTone::dark : TaskbarTone::light;
    }
    // No value: Windows 7, 8.1 and Windows 10 before version 1903, whose taskbars are dark.
    if (!colours.system_uses_light_theme || *colours.system_uses_light_theme == 0u) {
        return TaskbarTone::dark;
    }
    return TaskbarTone::light;
}

}  // namespace oxu
