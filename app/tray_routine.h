// The tray routine: the program's presence on the desktop, run on the main thread.
#pragma once

#include "platform/error.h"
#include "platform/tray.h"

namespace oxu::app {

// Creates the tray, writes the icon file when it is missing, shows the icon and the menu
// "Home", separator, "Quit", prints "fbs: <icon path>" and "Waiting on message!", and serves
// the menu until "Quit". The icon's picture for dark taskbars is the light variant of the icon
// (assets/icon_image.h). When the server thread ends without serving (before or during the
// wait), the tray shows its reason once as a notice (platform/tray.h), whose click opens the log
// file (open_log_action), and carries on. The icon's tooltip is "oxu_pyrel" until the server
// serves, then "oxu_pyrel – http://localhost:<port>/" (an en dash), or "oxu_pyrel – the web
// server did not start" once it has failed. On a first run (no location stored yet) it shows the
// first-run notice once the server serves, whose click does what "Home" does. The icon
// has left the notification area whenever this returns. Returns the error of writing the icon
// file, resolving its path or building the menu. A tray window that cannot be made, or an icon
// path that is not valid Unicode, is a fatal error. A notification area that refuses the icon
// is neither: the icon comes when it can (see platform/tray.h) and the program runs meanwhile,
// as a program started at sign-in must.
// Every end request of the tray (platform/tray.h) ends the wait as "Quit" does.
Status run_tray();

// What "Quit" does: the clean goodbye (app/goodbye.h), which closes the tray window and so ends
// the wait of run_tray. Always succeeds.
Status quit_action(Tray& tray);

}  // namespace oxu::app
