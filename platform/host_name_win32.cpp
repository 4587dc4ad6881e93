/*
 * Fetches the DNS host name in two calls, one for its size and one for its text, and converts it
 * from UTF-16 to UTF-8.
 */
#include <windows.h>

#include <string>

#include "platform/host_name.h"
#include "platform/os_error.h"
#include "platform/utf8.h"

namespace oxu {

Result<std::string> host_name() {
    // The first call reports the size needed, terminating zero included.
    DWORD size = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0)
        return std::unexpected(last_os_error());
    std::wstring wide(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, wide.data(), &size))
        return std::unexpected(last_os_error());
    // The second call leaves the length without the zero: for a three-letter name size goes from 4
    // to 3.
    wide.resize(size);
    if (wide.empty())
        return fail("the system reports no host name");
    const std::u16string utf16(wide.begin(), wide.end());
    std::optional<std::string> name = utf16_to_utf8(utf16);
    if (!name)
        return fail("the host name is not valid Unicode");
    return *name;
}

}  // namespace oxu
