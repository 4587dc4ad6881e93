/*
 * Supplies default-constructed desktop colours without asking the system for anything.
 */
#include "platform/taskbar_tone.h"

namespace oxu {

DesktopColours read_desktop_colours() {
    return {};
}

}  // namespace oxu
