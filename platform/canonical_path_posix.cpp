/*
 * Resolves a path with realpath, first refusing a name that c_str() would cut short at an embedded
 * NUL.
 */
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/canonical_path.h"
#include "platform/os_error.h"

namespace oxu {

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return fail("path contains NUL byte(s)");
    }
    // Given a null buffer, realpath allocates the result with malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        return std::unexpected(last_os_error());
    }
    return std::filesystem::path(resolved.get());
}

}  // namespace oxu
