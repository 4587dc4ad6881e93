/*
 * Requests the restart through the Windows API and turns a failing HRESULT into an error message.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/update_restart.h"

namespace oxu {

Status register_update_restart() {
    const HRESULT result =
        RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
    if (FAILED(result)) {
        // Holds "0x", eight hex digits and the terminator: 11 characters.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
        return fail(std::string("RegisterApplicationRestart failed (HRESULT ") + code + ")");
    }
    return {};
}

}  // namespace oxu
