// Windows only, for the platform layer's own use: the name the system gives an open handle.
#pragma once

#include <filesystem>

#include "platform/error.h"

namespace oxu {

// GetFinalPathNameByHandleW with default flags (a drive path carries the \\?\ prefix) for the
// open HANDLE `handle`, growing the buffer as the system asks. Fails with the system's error.
Result<std::filesystem::path> final_path_of(void* handle);

}  // namespace oxu
