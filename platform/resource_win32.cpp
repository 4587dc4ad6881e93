#include "platform/resource.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/os_error.h"

namespace oxu {

namespace {

// Resource types spelled out: the header's macros follow the ANSI/Unicode switch, and this file
// calls the wide functions whatever that switch says.
const auto kRcdata = MAKEINTRESOURCEW(10);
const auto kIcon = MAKEINTRESOURCEW(3);
const auto kGroupIcon = MAKEINTRESOURCEW(14);

Result<std::span<const unsigned char>> resource_bytes(int id, LPCWSTR type) {
    // A null module is the executable that started the process.
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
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

std::uint32_t read_le(std::span<const unsigned char> bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = value << 8 | bytes[at + i];
    }
    return value;
}

void append_le(std::vector<unsigned char>& out, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// The two directories: an ICO file's entry ends with the image's offset in the file (16 bytes),
// a group resource's with the id of the RT_ICON resource that holds it (14 bytes).
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kEntryCommonSize = 12;  // width ... image size, the same in both

}  // namespace

Result<std::span<const unsigned char>> raw_resource(int id) {
    return resource_bytes(id, kRcdata);
}

Result<std::vector<unsigned char>> icon_resource_file(int id) {
    const auto group = resource_bytes(id, kGroupIcon);
    if (!group) {
        return std::unexpected(group.error());
    }
    if (group->size() < kHeaderSize) {
        return fail("icon group " + std::to_string(id) + " is cut short");
    }
    const std::size_t count = read_le(*group, 4, 2);
    if (group->size() < kHeaderSize + count * kGroupEntrySize) {
        return fail("icon group " + std::to_string(id) + " is cut short");
    }
    std::vector<std::span<const unsigned char>> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kHeaderSize + i * kGroupEntrySize;
        const auto image = resource_bytes(static_cast<int>(read_le(*group, entry + 12, 2)), kIcon);
        if (!image) {
            return std::unexpected(image.error());
        }
        images.push_back(*image);
    }
    std::vector<unsigned char> file(group->begin(), group->begin() + kHeaderSize);
    std::uint32_t offset = static_cast<std::uint32_t>(kHeaderSize + count * kFileEntrySize);
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = group->subspan(kHeaderSize + i * kGroupEntrySize, kEntryCommonSize);
        file.insert(file.end(), entry.begin(), entry.end());
        append_le(file, offset, 4);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto image : images) {
        file.insert(file.end(), image.begin(), image.end());
    }
    return file;
}

}  // namespace oxu
