// Restart after an update: on Windows, an installer that must replace the program's files while
// it runs closes it through the Restart Manager (which sends the end-of-session messages with
// ENDSESSION_CLOSEAPP to its windows) and afterwards starts again only the programs that asked
// for it.
#pragma once

#include "platform/error.h"

namespace oxu {

// Asks to be started again, with no arguments, after the Restart Manager has closed this process
// for an update; not after a crash, a hang or a system restart (a program started at sign-in
// comes back by itself then). Windows: RegisterApplicationRestart; fails with its HRESULT.
// POSIX has no such service: does nothing and succeeds.
Status register_update_restart();

}  // namespace oxu
