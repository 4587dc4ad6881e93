// This computer's own network name.
#pragma once

#include <string>

#include "platform/error.h"

namespace oxu {

// The name this computer goes by on the network, as the system reports it (gethostname on
// POSIX, the DNS host name on Windows), in UTF-8. Fails with the operating system's error, or
// when the system reports an empty name.
Result<std::string> host_name();

}  // namespace oxu
