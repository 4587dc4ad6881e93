/*
 * Supplies both icons from the executable's resources: the main one as the raw bytes in place, the
 * light one as a file rebuilt in memory.
 */
#include "assets/icon_image.h"

#include <utility>
#include <vector>

#include "platform/fatal.h"
#include "platform/resource.h"

namespace oxu {

static_assert(kLightIconResource == OXU_LIGHT_ICON_RESOURCE, "pyrel.rc and icon_image.h agree");

std::span<const unsigned char> icon_image() {
    // pyrel.rc puts the icon file, unchanged, into the executable under this id.
    auto bytes = raw_resource(OXU_ICON_IMAGE_RESOURCE);
    if (!bytes) {
        fatal("the embedded icon image is missing: " + bytes.error().message);
    }
    return *bytes;
}

std::span<const unsigned char> light_icon_image() {
    // Built once, on the first call, with concurrent first callers waiting; the returned span
    // points into this vector, so it must stay static.
    static const std::vector<unsigned char> bytes = [] {
        auto file = icon_resource_file(kLightIconResource);
        if (!file) {
            fatal("the embedded light icon is missing: " + file.error().message);
        }
        return std::move(*file);
    }();
    return bytes;
}

}  // namespace oxu
