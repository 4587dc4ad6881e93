// The notification-area icon with its popup menu.
//
// Windows: a hidden top-level window served on a thread of the tray's own, one notification-area
// icon, and a popup menu shown at the cursor when a mouse button is released over the icon.
// Menu selections travel to the thread blocked in `wait_for_message` through a first-in,
// first-out queue and their actions run there, one at a time. When Explorer restarts, the icon
// is added again. The window's class is kTrayWindowClass, so test drivers can find it and
// choose items by sending it WM_COMMAND with an item's index.
//
// POSIX: a console stand-in with the same operations. `wait_for_message` prints the menu once;
// a line on standard input naming an item (any letter case) chooses it; end of input chooses
// nothing; SIGINT and SIGTERM choose the item named "Quit" (or close the tray when there is none).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/error.h"

namespace oxu {

class Tray;

// What a menu item does. Runs on the thread that waits for messages; an error ends the wait.
using TrayAction = std::function<Status(Tray& tray)>;

// Window class of the hidden tray window (Windows).
inline constexpr std::u16string_view kTrayWindowClass = u"oxu_pyrel.tray_window";
// Identifier of the notification-area icon among the icons of the tray window (Windows).
inline constexpr unsigned kTrayIconId = 1;

class Tray {
  public:
    // A hidden window, one icon without a picture and an empty menu whose next index is 0.
    // Fails when any of them cannot be made.
    static Result<Tray> create();

    Tray(Tray&& other) noexcept;
    Tray& operator=(Tray&& other) noexcept;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    // Releases the icon and closes the window, as release() and quit() do.
    ~Tray();

    // Shows the picture of the icon file at `path` (UTF-8). Fails when the file cannot be
    // loaded as an icon or the icon cannot be changed; the icon then keeps its old picture.
    Status set_icon_from_file(std::string_view path);

    // Inserts an item at the next index, with that index as its identifier, registers `action`
    // under it (replacing an earlier one) and returns the index.
    Result<std::size_t> add_menu_item(std::string_view text, TrayAction action);

    // Inserts a separator at the next index and returns the index. Choosing it does nothing.
    Result<std::size_t> add_separator();

    // Blocks and runs the action of each selection, in the order made, on the calling thread.
    // Selections without an action are ignored. Returns success once the tray window is gone,
    // or the first error an action returns.
    Status wait_for_message();

    // Closes the tray window and waits until the window's thread has ended. Selections not yet
    // handled are dropped. Calling it again does nothing.
    void quit();

    // Removes the icon from the notification area. Failures are ignored; calling it again does
    // nothing.
    void release() noexcept;

    struct Impl;

  private:
    explicit Tray(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

}  // namespace oxu
