// How many files, sockets included, the process may hold open at once.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/error.h"

namespace oxu {

// Raises the process's soft limit on open files to its hard limit, so that a server holding
// thousands of connections is not stopped by the low default soft limit (often 1024) when the
// system allows more. On POSIX it fails with the system's error when the limit cannot be read
// or set, and changes nothing then; Windows has no such limit and it succeeds doing nothing.
// The setting is the whole process's and is inherited by the programs it starts.
Status raise_open_files_limit();

// The soft limit on open files now in force; nothing where the system sets none (Windows) or
// reports it as unlimited, or when it cannot be read.
std::optional<std::uint64_t> open_files_limit();

}  // namespace oxu
