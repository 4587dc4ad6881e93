#include "platform/update_restart.h"

namespace oxu {

// Nothing on POSIX restarts a program after an update.
Status register_update_restart() {
    return {};
}

}  // namespace oxu
