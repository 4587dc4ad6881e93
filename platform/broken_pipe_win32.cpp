#include "platform/broken_pipe.h"

namespace oxu {

// A broken pipe or connection is only ever an error code here.
void ignore_broken_pipes() {}

}  // namespace oxu
