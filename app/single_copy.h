// One copy of the program per address and port for the user: a second start hands over to the
// copy that already serves there.
#pragma once

#include <optional>

#include "platform/copy_claim.h"

namespace oxu::app {

// What a start found.
struct CopyStart {
    bool another_copy_runs = false;
    // Held by this process; kept until it ends. Empty when nothing was claimed.
    std::optional<CopyClaim> claim;
};

// Claims the configured address and port for this process (platform/copy_claim.h, key
// "oxu_pyrel.<address>.<port>", on POSIX a lock file in the settings folder). When another copy
// holds them, opens that copy's settings page as "Home" does (the same address), writes the line
// "Already running at <page address>; opened its page" (or "...; its page did not open: <the
// shell's refusal>") and reports another_copy_runs: the caller then ends with status 0 before
// touching the database, the icon file or the tray. Claims nothing, and the program starts as
// before, when the port is 0 (each copy gets a port of its own), when the configuration cannot be
// resolved (the server thread reports that), or when the claim cannot be made (one line says why).
CopyStart claim_this_copy();

}  // namespace oxu::app
