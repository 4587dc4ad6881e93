/*
 * Turns the system's answers about an open handle into plain integers, with nothing returned when
 * a query fails. The handle is only borrowed: closing it stays with the caller.
 */
#include "platform/file_information_win32.h"

#include <windows.h>

#include <cstring>

namespace oxu {
namespace {

std::uint64_t bits_of(LARGE_INTEGER value) {
    return static_cast<std::uint64_t>(value.QuadPart);
}

}  // namespace

std::optional<FileInformation> file_information(void* handle) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return std::nullopt;
    return FileInformation{
        .attributes = basic.FileAttributes,
        .links = standard.NumberOfLinks,
        .created = bits_of(basic.CreationTime),
        .modified = bits_of(basic.LastWriteTime),
        .size = bits_of(standard.EndOfFile),
        .directory = standard.Directory != FALSE,
    };
}

std::optional<FileIdentity> file_identity(void* handle) {
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t index = 0;
        static_assert(sizeof id.FileId.Identifier >= sizeof index);
        // Takes the first eight of the sixteen identifier bytes, the low half on little-endian
        // Windows; memcpy because a byte array promises no alignment for a 64-bit read.
        std::memcpy(&index, id.FileId.Identifier, sizeof index);
        return FileIdentity{id.VolumeSerialNumber, index};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // The high half is widened before the shift, which would not fit in 32 bits: high 1 and low 2
    // give 0x100000002.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace oxu
