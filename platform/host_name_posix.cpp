#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/host_name.h"
#include "platform/os_error.h"

namespace oxu {

Result<std::string> host_name() {
#ifdef HOST_NAME_MAX
    constexpr std::size_t kLongest = HOST_NAME_MAX;
#else
    constexpr std::size_t kLongest = 255;
#endif
    // One more byte than the longest name so a truncated name is never mistaken for a whole one.
    std::vector<char> buffer(kLongest + 2, '\0');
    if (gethostname(buffer.data(), buffer.size() - 1) != 0)
        return std::unexpected(last_os_error());
    std::string name(buffer.data());
    if (name.empty())
        return fail("the system reports no host name");
    return name;
}

}  // namespace oxu
