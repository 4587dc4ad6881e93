#include "platform/fatal.h"

#include <cstdio>

namespace oxu {

void fatal(std::string_view text, std::source_location where) {
    // Standard error may not exist (a GUI program started without a console); then
    // fprintf fails quietly, which is what we want.
    std::fprintf(stderr, "fatal error: %.*s\n  at %s:%u (%s)\n", static_cast<int>(text.size()),
                 text.data(), where.file_name(), static_cast<unsigned>(where.line()),
                 where.function_name());
    std::fflush(stderr);
    throw ThreadEnd{};
}

}  // namespace oxu
