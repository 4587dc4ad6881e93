/*
 * Asks the system for an open handle's path, enlarging the buffer for at most four attempts.
 */
#include <windows.h>

#include <string>

#include "platform/final_path_win32.h"
#include "platform/os_error.h"

namespace oxu {

Result<std::filesystem::path> final_path_of(void* handle) {
    std::wstring name(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
        if (length == 0)
            return std::unexpected(last_os_error());
        // Success counts without the zero, too small with it: 300 characters first give 301, then
        // 300 in a buffer of 301.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.assign(length, L'\0');  // too small: `length` is the size needed, zero included
    }
    return fail("the final path name kept growing");
}

}  // namespace oxu
