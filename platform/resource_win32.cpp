#include "platform/resource.h"

#include <windows.h>

#include <string>

#include "platform/os_error.h"

namespace oxu {

Result<std::span<const unsigned char>> raw_resource(int id) {
    // RT_RCDATA spelled out: the header's macro follows the ANSI/Unicode switch, and this file
    // calls the wide functions whatever that switch says.
    const auto rcdata = MAKEINTRESOURCEW(10);
    // A null module is the executable that started the process.
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), rcdata);
    if (info == nullptr) {
        return std::unexpected(last_os_error());
    }
    const DWORD size = SizeofResource(nullptr, info);
    HGLOBAL loaded = LoadResource(nullptr, info);
    if (loaded == nullptr) {
        return std::unexpected(last_os_error());
    }
    // Resources of a loaded module are never unloaded or freed: LockResource only hands out
    // the address inside the image.
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr) {
        return fail("resource " + std::to_string(id) + " could not be locked");
    }
    return std::span<const unsigned char>(static_cast<const unsigned char*>(bytes), size);
}

}  // namespace oxu
