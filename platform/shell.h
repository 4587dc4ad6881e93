// Handing things to the desktop: opening an address with the user's default program, a
// message box, and the UTF-16 text that the Windows calls for both take.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace oxu {

// Opens `target` (an address or a path) with the program the desktop associates with it.
// Windows: ShellExecuteW with the verb "open" and SW_SHOW; a refusal gives the
// operating-system error of GetLastError. POSIX: runs `xdg-open target` without a shell and
// waits for it; failing to start it gives the operating-system error, a failing exit gives
// "xdg-open exited with status N" (or "... was ended by signal N").
// Text holding a NUL character is refused before anything is started.
Status shell_open(std::string target);

// Shows `text` as both message and caption of a box with one OK button and waits until the
// user closes it. Returns the code of the button pressed (1, OK), or the operating-system
// error when the box cannot be shown. POSIX has no desktop box: the text becomes one line
// on standard error and the result is 1.
Result<int> show_message_box(std::string_view text);

// Tells the user of an error the program cannot go on after, and waits until they have seen it.
// Windows: a box with an error sign, `title` as its caption, `text` and one OK button, brought
// to the front (a program started at sign-in or from the Start menu has no console); returns
// when the user closes it, or the operating-system error when it cannot be shown. POSIX: the
// line "<title>: <text>" on standard error, as the console tray tells a notice; succeeds.
Status show_error_box(std::string_view title, std::string_view text);

// `text` (UTF-8) as UTF-16 followed by one terminating zero unit. Fails with
// "path contains NUL byte(s)" when the text holds a NUL character, and with
// "text is not valid UTF-8" when it is not UTF-8, so nothing but the given text is opened.
Result<std::u16string> to_wide_strict(std::string_view text);

// `text` (UTF-8) as UTF-16 followed by one terminating zero unit, without checks: a NUL inside
// simply ends the string as Windows reads it, and each byte that starts no well-formed UTF-8
// sequence becomes U+FFFD.
std::u16string to_wide(std::string_view text);

}  // namespace oxu
