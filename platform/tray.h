// The notification-area icon with its popup menu.
//
// Windows: a hidden top-level window served on a thread of the tray's own, one notification-area
// icon, and a popup menu shown at the cursor when a mouse button is released over the icon.
// Menu selections travel to the thread blocked in `wait_for_message` through a first-in,
// first-out queue and their actions run there, one at a time. The window's class is
// kTrayWindowClass, so test drivers can find it and choose items by sending it WM_COMMAND with
// an item's index.
//
// The icon is the notification area's to show, and a program started at sign-in can come up
// before the notification area exists or while it is too busy to answer. A refused (or timed
// out) add is therefore no failure of the tray: the window and the menu stand, and the icon is
// tried again every kIconRetry.interval_ms, kIconRetry.attempts times, and at once whenever
// Explorer announces a new taskbar ("TaskbarCreated", also sent when Explorer restarts and has
// forgotten every icon). The picture set meanwhile is shown when the icon arrives.
//
// The icon has two pictures: the icon file's, drawn for light taskbars, and a light one for dark
// taskbars. Which one shows follows the taskbar's tone (platform/taskbar_tone.h): read when the
// tray is created and again whenever Windows announces a change of colours (WM_SETTINGCHANGE
// with "ImmersiveColorSet" or SPI_SETHIGHCONTRAST, WM_SYSCOLORCHANGE).
//
// POSIX: a console stand-in with the same operations. It has no notification area, so there is
// no icon to wait for. `wait_for_message` prints the menu once; a line on standard input naming
// an item (any letter case) chooses it; end of input chooses nothing; SIGINT and SIGTERM are end
// requests (below), and without an end action they choose the item named "Quit" (or close the
// tray when there is none).
//
// End requests: the system or another program asking the program to end, outside its menu. They
// reach the thread that waits for messages like selections, in the same queue, and run the end
// action (set_end_action). Windows: WM_QUERYENDSESSION is answered yes at once; WM_ENDSESSION
// (the session ends, or an installer closes the program) and WM_CLOSE sent to the tray window
// are end requests. Since the system may end the process as soon as WM_ENDSESSION is answered,
// the window's thread holds that answer until quit() (at most kEndSessionHoldMs), serving
// messages sent to the window meanwhile; WM_CLOSE is answered at once. Without an end action,
// WM_ENDSESSION does nothing and WM_CLOSE closes the window as quit() does.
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
// The message the notification area sends the tray window about its icon (Windows: WM_APP + 1).
// The low word of lParam tells what happened: a mouse message, or NIN_BALLOONUSERCLICK when the
// user clicked the notice. Test drivers send it to play a click.
inline constexpr unsigned kTrayIconMessage = 0x8000 + 1;

// The icon's two pictures: the dark pictogram of the icon file, for light taskbars, and the
// light one, for dark taskbars.
enum class TrayPicture { dark, light };

// Why the program is asked to end by something other than its menu.
enum class EndRequest {
    session_end,       // Windows: WM_ENDSESSION: sign-out, shutdown or restart
    installer_close,   // Windows: WM_ENDSESSION with ENDSESSION_CLOSEAPP (the Restart Manager)
    window_close,      // Windows: WM_CLOSE sent to the tray window
    terminate_signal,  // POSIX: SIGTERM
    interrupt_signal,  // POSIX: SIGINT
};

// A few words naming the request, for a log line: "the session ends", "SIGTERM", ...
std::string_view end_request_text(EndRequest request);

// What an end request does. Runs on the thread that waits for messages, like a menu action, and
// should end with quit(); an error ends the wait.
using EndAction = std::function<Status(Tray& tray, EndRequest request)>;

// The longest time the window's thread holds its answer to WM_ENDSESSION, waiting for quit().
inline constexpr unsigned kEndSessionHoldMs = 10000;

// How the tray keeps asking a notification area that refuses its icon (Windows).
struct IconRetry {
    unsigned interval_ms = 1000;  // between two attempts
    unsigned attempts = 120;      // after the first refusal; two minutes at the interval above
};
inline constexpr IconRetry kIconRetry{};

// A stand-in for the notification area's answers, for tests that play one that is not ready.
// The console stand-in has no notification area and ignores it.
struct TrayTestSeam {
    // Asked on the tray window's thread before each attempt to add the icon; false makes the
    // attempt fail as a refused add does, without asking the notification area. Empty: every
    // attempt goes to the notification area.
    std::function<bool()> allow_add;
    // Told on the tray window's thread each time the notification area took the icon's picture,
    // with the picture it took.
    std::function<void(TrayPicture picture)> picture_shown;
    // Told on the tray window's thread each time the notification area took a notice.
    std::function<void(std::string_view title)> notice_shown;
    // Told on the tray window's thread each time the notification area took the icon's tooltip,
    // with its text (as cut to fit).
    std::function<void(std::string_view text)> tooltip_shown;
    IconRetry retry = kIconRetry;
};

// Applies to trays created from now on. Tests only; the program never calls it.
void set_tray_test_seam(TrayTestSeam seam);

class Tray {
  public:
    // A hidden window, one icon without a picture and an empty menu whose next index is 0.
    // Fails when the window or the menu cannot be made; a notification area that refuses the
    // icon is no failure (see above).
    static Result<Tray> create();

    Tray(Tray&& other) noexcept;
    Tray& operator=(Tray&& other) noexcept;
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    // Releases the icon and closes the window, as release() and quit() do.
    ~Tray();

    // Shows the picture of the icon file at `path` (UTF-8); while the notification area does
    // not show the icon, keeps the picture for when it does. Fails when the file cannot be
    // loaded as an icon; the icon then keeps its old picture.
    Status set_icon_from_file(std::string_view path);

    // The picture for dark taskbars: icon resource `id` of the program's executable, at the
    // notification area's icon size. While the taskbar is dark the icon shows it instead of the
    // icon file's picture. Fails when the resource cannot be loaded; the icon file's picture then
    // shows on every taskbar. Console stand-in: no pictures; succeeds and does nothing.
    Status set_light_icon_from_resource(int id);

    // The text shown while the pointer rests on the icon, also the icon's name in the lists of
    // the notification area's settings. Windows: the icon's tooltip, cut to what it holds (127
    // UTF-16 units); while the notification area does not show the icon, kept for when it does,
    // and given again with every later add. Console stand-in: nothing to show; succeeds. Safe
    // from any thread while the tray exists. Fails when the tray window is closed.
    Status set_tooltip(std::string_view text);

    // Inserts an item at the next index, with that index as its identifier, registers `action`
    // under it (replacing an earlier one) and returns the index.
    Result<std::size_t> add_menu_item(std::string_view text, TrayAction action);

    // Inserts a separator at the next index and returns the index. Choosing it does nothing.
    Result<std::size_t> add_separator();

    // Registers `action` for every end request from now on (replacing an earlier one).
    void set_end_action(EndAction action);

    // Blocks and runs the action of each selection, in the order made, on the calling thread.
    // Selections without an action are ignored. Returns success once the tray window is gone,
    // or the first error an action returns.
    Status wait_for_message();

    // Tells the user something without stopping anything. Windows: one balloon notification
    // from the icon, with the icon's picture, `title` and `text` (each cut to what a balloon
    // holds, 63 and 255 UTF-16 units); the icon and the menu stay as they are. While the
    // notification area does not show the icon yet, the (latest) notice waits for it. A click on
    // the notice runs `on_click` (when given) on the thread that waits for messages, in order
    // with the menu selections, as an action of the latest notice shown. Console stand-in:
    // "<title>: <text>" on standard error; nothing there can be clicked. Safe from any thread
    // while the tray exists. Fails when the notification area refuses the balloon, or the tray
    // window is closed.
    Status show_notice(std::string_view title, std::string_view text, TrayAction on_click = {});

    // Closes the tray window and waits until the window's thread has ended. Selections not yet
    // handled are dropped. Calling it again does nothing.
    void quit();

    // Removes the icon from the notification area and stops adding it again. Failures are
    // ignored; calling it again does nothing.
    void release() noexcept;

    struct Impl;
    // Destroys an Impl; defined beside Impl, in each platform's file.
    struct ImplDeleter {
        void operator()(Impl* impl) const noexcept;
    };

  private:
    explicit Tray(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl, ImplDeleter> impl_;
};

}  // namespace oxu
