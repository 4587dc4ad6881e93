/*
 * Answers a request for a raw resource with an error naming its id.
 */
#include "platform/resource.h"

#include <string>

namespace oxu {

Result<std::span<const unsigned char>> raw_resource(int id) {
    return fail("resource " + std::to_string(id) +
                ": executable resources exist only in Windows builds");
}

}  // namespace oxu
