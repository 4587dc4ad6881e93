// Read-only data compiled into the executable image. Windows only: other systems' executables
// carry no resources, and the program embeds its bytes there another way.
#pragma once

#include <span>

#include "platform/error.h"

namespace oxu {

// The bytes of the executable's raw-data resource `id` (Windows: type RCDATA, looked up in the
// .exe itself). They live in the loaded image, so the span stays valid for the life of the
// process and nothing needs releasing. Fails when the executable carries no such resource (the
// operating-system error).
Result<std::span<const unsigned char>> raw_resource(int id);

}  // namespace oxu
