#include "platform/open_files.h"

namespace oxu {

// Sockets and files are handles, bounded only by memory: there is nothing to raise.
Status raise_open_files_limit() {
    return {};
}

std::optional<std::uint64_t> open_files_limit() {
    return std::nullopt;
}

}  // namespace oxu
