// Windows only, for the platform layer's own use: what its sources share about the handles of
// files they open.
#pragma once

#include <windows.h>

#include <cstdint>

namespace oxu {

// The sharing every open of a file grants, so that the program never locks a reader, a writer
// or a deleter out.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The HANDLE that a File or a log file keeps as an integer.
inline HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace oxu
