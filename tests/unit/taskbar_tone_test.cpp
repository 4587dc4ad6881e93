// Which taskbar the icon's picture must stand out from: the colour mode's value, and the text
// colour of a high-contrast theme.
#include "platform/taskbar_tone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace oxu {
namespace {

TEST(TaskbarTone, TheColourModeOrTheHighContrastTextColourDecides) {
    const struct {
        const char* name;
        DesktopColours colours;
        TaskbarTone expected;
    } cases[] = {
        {"dark mode", {0u, false, 0x000000}, TaskbarTone::dark},
        {"light mode", {1u, false, 0x000000}, TaskbarTone::light},
        {"any other value", {2u, false, 0xFFFFFF}, TaskbarTone::light},
        // Windows 7, 8.1 and 10 before 1903 have no value and a dark taskbar, whatever the
        // (ordinary) text colour.
        {"no value, black text", {std::nullopt, false, 0x000000}, TaskbarTone::dark},
        {"no value, white text", {std::nullopt, false, 0xFFFFFF}, TaskbarTone::dark},
        // High contrast overrides the mode: light text is drawn on dark backgrounds.
        {"high contrast black (white text) in light mode", {1u, true, 0xFFFFFF}, TaskbarTone::dark},
        {"high contrast white (black text) in dark mode", {0u, true, 0x000000}, TaskbarTone::light},
        {"high contrast with yellow text", {1u, true, 0xFFFF00}, TaskbarTone::dark},
        {"high contrast with dark blue text", {0u, true, 0x000080}, TaskbarTone::light},
        // The middle grey is light; a shade below it is dark.
        {"grey text 0x808080", {std::nullopt, true, 0x808080}, TaskbarTone::dark},
        {"grey text 0x7F7F7F", {std::nullopt, true, 0x7F7F7F}, TaskbarTone::light},
        // Green weighs most, blue least.
        {"pure green text", {1u, true, 0x00FF00}, TaskbarTone::dark},
        {"pure blue text", {0u, true, 0x0000FF}, TaskbarTone::light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(taskbar_tone(c.colours), c.expected);
    }
}

}  // namespace
}  // namespace oxu
