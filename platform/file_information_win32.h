// Windows only, for the platform layer's own use: what the program asks of an open file, taken
// from the file system's information classes (GetFileInformationByHandleEx).
//
// GetFileInformationByHandle gives all of it in one call, but it also asks the volume for its
// serial number; Wine answers that through its mount manager, a round trip to two other
// processes, and every drop looks at two files. The classes below are answered from the file
// alone.
#pragma once

#include <cstdint>
#include <optional>

namespace oxu {

struct FileInformation {
    std::uint32_t attributes = 0;
    std::uint64_t links = 1;     // hard links to the file
    std::uint64_t created = 0;   // FILETIME bits
    std::uint64_t modified = 0;  // last write, FILETIME bits
    std::uint64_t size = 0;
    bool directory = false;
};

// The open HANDLE's attributes, times, size and links; nothing when the system does not say.
std::optional<FileInformation> file_information(void* handle);

// Which file the open HANDLE is: its volume's serial number and its index on that volume (the
// low 64 bits of the 128-bit id; NTFS ids fit). Where the system has no id class (before
// Windows 8) it is asked the old way. Nothing when the system does not say.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(void* handle);

}  // namespace oxu
