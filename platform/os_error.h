// Operating-system errors as printable values.
#pragma once

#include "platform/error.h"

namespace oxu {

// The calling thread's last operating-system error code (GetLastError on Windows, errno on POSIX).
int last_os_error_code();

// The system's message text for `code`, then " (os error ", the code in decimal, and ")".
// Example (Windows): "The system cannot find the file specified. (os error 2)".
Error os_error(int code);

// os_error(last_os_error_code()), leaving the thread's last error code as it was.
Error last_os_error();

}  // namespace oxu
