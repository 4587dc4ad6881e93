#include "assets/icon_image.h"

#include "platform/fatal.h"
#include "platform/resource.h"

namespace oxu {

std::span<const unsigned char> icon_image() {
    // pyrel.rc puts the icon file, unchanged, into the executable under this id.
    auto bytes = raw_resource(OXU_ICON_IMAGE_RESOURCE);
    if (!bytes) {
        fatal("the embedded icon image is missing: " + bytes.error().message);
    }
    return *bytes;
}

}  // namespace oxu
