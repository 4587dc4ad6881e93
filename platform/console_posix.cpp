#include "platform/console.h"

namespace oxu {

// POSIX streams never translate line ends.
void use_binary_standard_streams() {}

}  // namespace oxu
