// Shared by the console's platform parts: how they record a stream found missing.
#pragma once

#include "platform/console.h"

namespace oxu {

// From now on the stream's lines go to the console log.
void mark_stream_unusable(StandardStream stream);

}  // namespace oxu
