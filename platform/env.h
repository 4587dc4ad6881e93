// The process environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace oxu {

// The value of environment variable `name` as UTF-8, or nothing when it is not set. Fails
// when the value is not valid Unicode (bytes that are not UTF-8 on POSIX, an unpaired
// surrogate on Windows).
Result<std::optional<std::string>> env_var(std::string_view name);

// The names of the process's environment variables that begin with `prefix` (compared exactly),
// in UTF-8; names that are not valid Unicode are left out.
std::vector<std::string> env_names_with_prefix(std::string_view prefix);

}  // namespace oxu
