/*
 * Replaces unfit bytes one at a time, so a two-byte UTF-8 letter becomes two underscores and the
 * length stays.
 */
#include "platform/copy_claim.h"

namespace oxu {

std::string claim_name(std::string_view key) {
    std::string name(key);
    for (char& c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!kept)
            c = '_';
    }
    return name;
}

}  // namespace oxu
