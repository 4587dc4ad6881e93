// The tray on Windows: a hidden window on a thread of its own owns the notification-area icon
// and the popup menu; selections reach the waiting thread through a queue.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <atomic>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os_error.h"
#include "platform/shell.h"
#include "platform/taskbar_tone.h"
#include "platform/tray.h"
#include "platform/tray_menu.h"
#include "platform/utf8.h"

namespace oxu {
namespace {

constexpr UINT kIconCallback = WM_APP + 1;  // mouse events over the icon, notice clicks
constexpr UINT kInsertEntry = WM_APP + 2;   // lParam: InsertRequest*
constexpr UINT kSetIcon = WM_APP + 3;       // lParam: SetIconRequest*
constexpr UINT kRelease = WM_APP + 4;       // removes the icon for good
constexpr UINT kShowNotice = WM_APP + 5;    // lParam: NoticeRequest*
constexpr UINT kSetLightIcon = WM_APP + 6;  // lParam: SetLightIconRequest*
constexpr UINT kSetTooltip = WM_APP + 7;    // lParam: SetTooltipRequest*
static_assert(kIconCallback == kTrayIconMessage);
// Closes the window for quit(): WM_CLOSE is an end request once an end action is set.
constexpr UINT kQuitRequest = WM_APP + 10;

constexpr UINT_PTR kIconRetryTimer = 1;

// Menu identifiers travel in the low word of WM_COMMAND's wParam.
constexpr std::size_t kMaxIndex = 0xFFFF;
// What a click on the notice puts into the selection queue: no menu index can be this.
constexpr std::size_t kNoticeClicked = std::numeric_limits<std::size_t>::max();
// Queued instead of a menu index for an end request; beyond kMaxIndex, so never an item.
constexpr std::size_t kEndRequested = kNoticeClicked - 1;

struct InsertRequest {
    std::size_t index;
    std::wstring text;
    bool separator;
    Status result;
};

struct SetIconRequest {
    std::wstring path;
    Status result;
};

struct SetTooltipRequest {
    std::wstring text;
    Status result;
};

struct SetLightIconRequest {
    int id;
    Status result;
};

struct Notice {
    std::wstring title;
    std::wstring text;
    TrayAction on_click;
};

struct NoticeRequest {
    Notice notice;
    Status result;
};

// A colour change that may have changed the taskbar's tone: the dark or light mode switch
// ("ImmersiveColorSet"), or high contrast turned on or off.
bool colours_changed(WPARAM wparam, LPARAM lparam) {
    if (wparam == SPI_SETHIGHCONTRAST) {
        return true;
    }
    const auto* area = reinterpret_cast<const wchar_t*>(lparam);
    return area != nullptr && lstrcmpiW(area, L"ImmersiveColorSet") == 0;
}

// Copies `text` into a fixed field of the notification data, cut short (with an ellipsis) to
// leave room for the terminating zero, and never between the two halves of a surrogate pair.
template <std::size_t N>
void copy_cut(wchar_t (&field)[N], const std::wstring& text) {
    std::size_t length = text.size();
    if (length > N - 1) {
        length = N - 2;
        if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
            --length;
    }
    text.copy(field, length);
    if (length < text.size())
        field[length++] = L'\u2026';
    field[length] = L'\0';
}

std::wstring wide(std::u16string_view text) {
    std::wstring out(text.begin(), text.end());
    if (!out.empty() && out.back() == L'\0') {
        out.pop_back();  // std::wstring keeps its own terminator
    }
    return out;
}

Error closed_window_error() {
    return Error{"the tray window is closed"};
}

std::mutex test_seam_mutex;
TrayTestSeam test_seam;  // guarded by test_seam_mutex; copied by each new tray

TrayTestSeam current_seam() {
    const std::lock_guard lock(test_seam_mutex);
    return test_seam;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace

struct Tray::Impl {
    // Used by the thread that builds the menu and waits for messages.
    tray_detail::MenuTable table;
    bool quit_done = false;
    EndAction end_action;

    tray_detail::SelectionQueue queue;
    std::atomic<bool> released{false};
    // Set with the end action: from then on WM_CLOSE and WM_ENDSESSION are end requests.
    std::atomic<bool> ends_on_request{false};
    // The latest end request, read when its queue entry is handled.
    std::atomic<EndRequest> end_request{EndRequest::window_close};
    // Set by quit(); releases a window thread that holds its answer to WM_ENDSESSION.
    HANDLE quit_called = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (quit_called) {
            CloseHandle(quit_called);
        }
    }

    std::thread thread;
    DWORD thread_id = 0;
    // Set by the window thread before create() returns; never changed afterwards.
    HWND window = nullptr;

    // Owned by the window thread.
    HMENU menu = nullptr;
    HICON file_picture = nullptr;   // from the icon file: for light taskbars
    HICON light_picture = nullptr;  // for dark taskbars
    std::wstring tooltip;           // given with every add
    TaskbarTone tone = TaskbarTone::light;
    UINT taskbar_created = 0;
    bool icon_shown = false;    // the notification area took the icon
    unsigned retries_left = 0;  // attempts the retry timer still makes
    TrayTestSeam seam;          // copied at creation
    // A notice given while the icon is not shown, for when it is (the latest one).
    std::optional<Notice> pending_notice;

    // What a click on the latest notice shown does; set by the window thread, taken by the
    // thread that waits for messages.
    std::mutex notice_mutex;
    TrayAction notice_action;

    // The picture the taskbar's tone asks for: the light one on a dark taskbar when it loaded,
    // the icon file's otherwise (none while that one has not loaded, as before the light one
    // existed).
    HICON picture() const {
        if (tone == TaskbarTone::dark && light_picture) {
            return light_picture;
        }
        return file_picture;
    }

    NOTIFYICONDATAW icon_data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = kTrayIconId;
        data.uFlags = flags;
        data.uCallbackMessage = kIconCallback;
        return data;
    }

    // One attempt. An add that timed out may still have gone through, and a second add of a
    // known icon fails: an icon that takes a change is there. The notification area is asked
    // with a sent message, and while it answers, messages sent to this thread run: a picture
    // set meanwhile follows the add.
    bool add_icon() {
        if (seam.allow_add && !seam.allow_add()) {
            return false;
        }
        const HICON sent = picture();
        NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_TIP | (sent ? NIF_ICON : 0));
        data.hIcon = sent;
        copy_cut(data.szTip, tooltip);
        if (!Shell_NotifyIconW(NIM_ADD, &data) && !Shell_NotifyIconW(NIM_MODIFY, &data)) {
            return false;
        }
        if (!tooltip.empty()) {
            tooltip_taken(data.szTip);
        }
        if (picture() != sent) {
            send_picture();
        } else if (sent) {
            picture_taken(sent);
        }
        return true;
    }

    // Shows the picture on the icon the notification area has. False when it refuses.
    bool send_picture() {
        const HICON sent = picture();
        NOTIFYICONDATAW data = icon_data(NIF_ICON);
        data.hIcon = sent;
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
            return false;
        }
        picture_taken(sent);
        return true;
    }

    void tooltip_taken(const wchar_t* text) {
        if (seam.tooltip_shown) {
            const std::u16string_view taken(reinterpret_cast<const char16_t*>(text));
            seam.tooltip_shown(utf16_to_utf8(taken).value_or("?"));
        }
    }

    void set_tooltip(SetTooltipRequest& request) {
        tooltip = std::move(request.text);
        request.result = {};
        if (!icon_shown) {
            return;  // it comes with the add
        }
        NOTIFYICONDATAW data = icon_data(NIF_TIP);
        copy_cut(data.szTip, tooltip);
        if (Shell_NotifyIconW(NIM_MODIFY, &data)) {
            tooltip_taken(data.szTip);
            return;
        }
        // The notification area has lost the icon: add it again, tooltip and all, when it can.
        icon_shown = false;
        show_icon();
    }

    void picture_taken(HICON sent) {
        if (seam.picture_shown) {
            seam.picture_shown(sent == light_picture ? TrayPicture::light : TrayPicture::dark);
        }
    }

    // Shows picture() when it is not `before`, the one the notification area has.
    void update_picture(HICON before) {
        if (!icon_shown || picture() == before || send_picture()) {
            return;
        }
        // The notification area has lost the icon (Explorer went away): add it again, picture
        // and all, when it can.
        icon_shown = false;
        show_icon();
    }

    // Reads the taskbar's tone anew and shows the picture that goes with it.
    void follow_taskbar() {
        const HICON before = picture();
        tone = taskbar_tone(read_desktop_colours());
        update_picture(before);
    }

    // Adds the icon unless it is shown or released. A refusal starts a round of retries; the
    // running round, if any, goes on.
    void show_icon() {
        if (icon_shown || released.load()) {
            return;
        }
        if (add_icon()) {
            icon_arrived();
            stop_retries();
        } else if (retries_left == 0 && seam.retry.attempts > 0) {
            retries_left = seam.retry.attempts;
            SetTimer(window, kIconRetryTimer, seam.retry.interval_ms, nullptr);
        }
    }

    void retry_icon() {
        if (retries_left > 0) {
            --retries_left;
        }
        if (!icon_shown && !released.load() && add_icon()) {
            icon_arrived();
        }
        if (icon_shown || released.load() || retries_left == 0) {
            // Out of attempts the icon waits for the next "TaskbarCreated".
            stop_retries();
        }
    }

    void icon_arrived() {
        icon_shown = true;
        if (pending_notice) {
            send_notice(*pending_notice);
            pending_notice.reset();
        }
    }

    void stop_retries() {
        retries_left = 0;
        KillTimer(window, kIconRetryTimer);
    }

    void remove_icon() {
        NOTIFYICONDATAW data = icon_data(0);
        Shell_NotifyIconW(NIM_DELETE, &data);
        icon_shown = false;
    }

    void show_menu() {
        POINT at{};
        GetCursorPos(&at);
        // Without the foreground the menu would not close when the user clicks elsewhere, and
        // without the benign message after it the next click would be swallowed.
        SetForegroundWindow(window);
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                       window, nullptr);
        PostMessageW(window, WM_NULL, 0, 0);
    }

    void insert_entry(InsertRequest& request) {
        const UINT flags = MF_BYPOSITION | (request.separator ? MF_SEPARATOR : MF_STRING);
        if (InsertMenuW(menu, static_cast<UINT>(request.index), flags, request.index,
                        request.separator ? nullptr : request.text.c_str())) {
            request.result = {};
        } else {
            request.result = std::unexpected(last_os_error());
        }
    }

    void set_icon(SetIconRequest& request) {
        const auto loaded = static_cast<HICON>(
            LoadImageW(nullptr, request.path.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                       GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
        if (!loaded) {
            request.result = std::unexpected(last_os_error());
            return;
        }
        const HICON before = picture();
        if (file_picture) {
            DestroyIcon(file_picture);
        }
        file_picture = loaded;  // kept for an icon not shown yet, and for every later add
        // Sent even when it looks the same: a new picture from the same handle value is still new.
        update_picture(before == file_picture ? nullptr : before);
        request.result = {};
    }

    void set_light_icon(SetLightIconRequest& request) {
        const auto loaded = static_cast<HICON>(LoadImageW(
            GetModuleHandleW(nullptr), MAKEINTRESOURCEW(request.id), IMAGE_ICON,
            GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        if (!loaded) {
            request.result = std::unexpected(last_os_error());
            return;
        }
        const HICON before = picture();
        if (light_picture) {
            DestroyIcon(light_picture);
        }
        light_picture = loaded;
        update_picture(before == light_picture ? nullptr : before);
        request.result = {};
    }

    bool send_notice(const Notice& notice) {
        const HICON shown = picture();
        NOTIFYICONDATAW data = icon_data(NIF_INFO);
        copy_cut(data.szInfoTitle, notice.title);
        copy_cut(data.szInfo, notice.text);
        // The program's own picture when the icon has one, the system's information sign else.
        data.dwInfoFlags = shown ? NIIF_USER : NIIF_INFO;
        data.hIcon = shown;
        data.hBalloonIcon = shown;
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
            return false;
        }
        {
            const std::lock_guard lock(notice_mutex);
            notice_action = notice.on_click;
        }
        if (seam.notice_shown) {
            const std::u16string_view title(reinterpret_cast<const char16_t*>(notice.title.data()),
                                            notice.title.size());
            seam.notice_shown(utf16_to_utf8(title).value_or("?"));
        }
        return true;
    }

    void show_notice(NoticeRequest& request) {
        request.result = {};
        if (!icon_shown) {
            // A balloon comes from an icon: this one waits for the icon to be added.
            pending_notice.emplace(std::move(request.notice));
        } else if (!send_notice(request.notice)) {
            request.result = fail("the notification area refused the notice");
        }
    }

    void end_requested(EndRequest request) {
        end_request.store(request);
        queue.push(kEndRequested);
    }

    // Until quit() is called (or the bound has passed): the system may end the process as soon
    // as WM_ENDSESSION is answered. Messages sent to the window (the icon's release, a notice)
    // are served meanwhile, so the goodbye can use the tray.
    void hold_until_quit() {
        const ULONGLONG until = GetTickCount64() + kEndSessionHoldMs;
        for (ULONGLONG now = GetTickCount64(); now < until; now = GetTickCount64()) {
            const DWORD woke =
                MsgWaitForMultipleObjectsEx(1, &quit_called, static_cast<DWORD>(until - now),
                                            QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
            if (woke != WAIT_OBJECT_0 + 1) {
                return;  // quit() was called, the time is up, or the wait failed
            }
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }

    // What a click on the latest notice does, or nothing.
    TrayAction clicked_notice_action() {
        const std::lock_guard lock(notice_mutex);
        return notice_action;
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_QUERYENDSESSION:
                return TRUE;
            case WM_ENDSESSION:
                // wParam FALSE: the session goes on after all.
                if (wparam && ends_on_request.load()) {
                    end_requested((lparam & ENDSESSION_CLOSEAPP) ? EndRequest::installer_close
                                                                 : EndRequest::session_end);
                    hold_until_quit();
                }
                return 0;
            case WM_CLOSE:
                if (ends_on_request.load()) {
                    end_requested(EndRequest::window_close);
                    return 0;
                }
                break;  // DefWindowProc destroys the window
            case kQuitRequest:
                DestroyWindow(window);
                return 0;
            case kIconCallback:
                if (LOWORD(lparam) == WM_LBUTTONUP || LOWORD(lparam) == WM_RBUTTONUP) {
                    show_menu();
                } else if (LOWORD(lparam) == NIN_BALLOONUSERCLICK) {
                    queue.push(kNoticeClicked);
                }
                return 0;
            case WM_COMMAND:
                // Menu selections only: accelerators and controls set the high word or lParam.
                if (HIWORD(wparam) == 0 && lparam == 0) {
                    queue.push(LOWORD(wparam));
                }
                return 0;
            case kInsertEntry:
                insert_entry(*reinterpret_cast<InsertRequest*>(lparam));
                return 0;
            case kSetIcon:
                set_icon(*reinterpret_cast<SetIconRequest*>(lparam));
                return 0;
            case kRelease:
                stop_retries();
                remove_icon();
                return 0;
            case WM_TIMER:
                if (wparam == kIconRetryTimer) {
                    retry_icon();
                    return 0;
                }
                break;
            case kShowNotice:
                show_notice(*reinterpret_cast<NoticeRequest*>(lparam));
                return 0;
            case kSetLightIcon:
                set_light_icon(*reinterpret_cast<SetLightIconRequest*>(lparam));
                return 0;
            case kSetTooltip:
                set_tooltip(*reinterpret_cast<SetTooltipRequest*>(lparam));
                return 0;
            case WM_SETTINGCHANGE:
                if (colours_changed(wparam, lparam)) {
                    follow_taskbar();
                }
                return 0;
            case WM_SYSCOLORCHANGE:
                // The colours of a high-contrast theme changed.
                follow_taskbar();
                return 0;
            case WM_DESTROY:
                // A window that is gone can answer no clicks: its icon goes with it.
                stop_retries();
                remove_icon();
                queue.close();
                PostQuitMessage(0);
                return 0;
            default:
                break;
        }
        if (taskbar_created != 0 && message == taskbar_created) {
            // A notification area has just come up: at sign-in the first one, or Explorer
            // again after a restart that forgot every icon. Ask at once, and keep asking.
            icon_shown = false;
            stop_retries();
            show_icon();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // The window thread: makes the window, the menu and the icon, reports the outcome through
    // `ready`, then serves the window until it is destroyed.
    void run(std::promise<Status>& ready) {
        thread_id = GetCurrentThreadId();
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        const std::wstring class_name = wide(kTrayWindowClass);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = class_name.c_str();
        if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            ready.set_value(std::unexpected(last_os_error()));
            return;
        }
        taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        menu = CreatePopupMenu();
        if (!menu) {
            ready.set_value(std::unexpected(last_os_error()));
            return;
        }
        // An ordinary top-level window that is never shown: message-only windows would miss
        // the TaskbarCreated broadcast.
        const HWND created =
            CreateWindowExW(WS_EX_TOOLWINDOW, class_name.c_str(), L"oxu_pyrel", WS_OVERLAPPED, 0, 0,
                            0, 0, nullptr, nullptr, instance, this);
        if (!created) {
            const Error error = last_os_error();
            DestroyMenu(menu);
            ready.set_value(std::unexpected(error));
            return;
        }
        tone = taskbar_tone(read_desktop_colours());
        // Not a condition of the tray: a program started at sign-in may meet a notification
        // area that is not there yet. The first attempt comes before create() returns, so the
        // menu and the picture find the icon's state settled.
        show_icon();
        ready.set_value({});

        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Ended by WM_QUIT without WM_DESTROY (see quit()): destroy the window now.
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
        DestroyMenu(menu);
        for (const HICON owned : {file_picture, light_picture}) {
            if (owned) {
                DestroyIcon(owned);
            }
        }
    }
};

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* impl =
            static_cast<Tray::Impl*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        impl->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    }
    auto* impl = reinterpret_cast<Tray::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!impl) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return impl->handle(message, wparam, lparam);
}

}  // namespace

void Tray::ImplDeleter::operator()(Impl* impl) const noexcept {
    delete impl;
}

void set_tray_test_seam(TrayTestSeam replacement) {
    const std::lock_guard lock(test_seam_mutex);
    test_seam = std::move(replacement);
}

Result<Tray> Tray::create() {
    auto impl = std::make_unique<Impl>();
    impl->seam = current_seam();
    std::promise<Status> ready;
    std::future<Status> started = ready.get_future();
    try {
        impl->thread = std::thread(
            [raw = impl.get(), ready = std::move(ready)]() mutable { raw->run(ready); });
    } catch (const std::system_error& error) {
        return fail(std::string("can't start the tray thread: ") + error.what());
    }
    if (Status status = started.get(); !status) {
        impl->thread.join();
        return std::unexpected(status.error());
    }
    return Tray(std::move(impl));
}

Status Tray::set_icon_from_file(std::string_view path) {
    const auto converted = to_wide_strict(path);
    if (!converted) {
        return std::unexpected(converted.error());
    }
    SetIconRequest request{wide(*converted), std::unexpected(closed_window_error())};
    if (!impl_->quit_done) {
        SendMessageW(impl_->window, kSetIcon, 0, reinterpret_cast<LPARAM>(&request));
    }
    return request.result;
}

Status Tray::set_light_icon_from_resource(int id) {
    SetLightIconRequest request{id, std::unexpected(closed_window_error())};
    if (!impl_->quit_done) {
        SendMessageW(impl_->window, kSetLightIcon, 0, reinterpret_cast<LPARAM>(&request));
    }
    return request.result;
}

Status Tray::set_tooltip(std::string_view text) {
    SetTooltipRequest request{wide(to_wide(text)), std::unexpected(closed_window_error())};
    // As with a notice: the handle never changes while the tray exists, and a message to a
    // window that is gone leaves the request its error.
    SendMessageW(impl_->window, kSetTooltip, 0, reinterpret_cast<LPARAM>(&request));
    return request.result;
}

Result<std::size_t> Tray::add_menu_item(std::string_view text, TrayAction action) {
    const auto converted = to_wide_strict(text);
    if (!converted) {
        return std::unexpected(converted.error());
    }
    const std::size_t index = impl_->table.next_index();
    if (index > kMaxIndex) {
        return fail("the tray menu is full");
    }
    InsertRequest request{index, wide(*converted), false, std::unexpected(closed_window_error())};
    if (!impl_->quit_done) {
        SendMessageW(impl_->window, kInsertEntry, 0, reinterpret_cast<LPARAM>(&request));
    }
    if (!request.result) {
        return std::unexpected(request.result.error());
    }
    return impl_->table.add_item(std::string(text), std::move(action));
}

Result<std::size_t> Tray::add_separator() {
    const std::size_t index = impl_->table.next_index();
    if (index > kMaxIndex) {
        return fail("the tray menu is full");
    }
    InsertRequest request{index, {}, true, std::unexpected(closed_window_error())};
    if (!impl_->quit_done) {
        SendMessageW(impl_->window, kInsertEntry, 0, reinterpret_cast<LPARAM>(&request));
    }
    if (!request.result) {
        return std::unexpected(request.result.error());
    }
    return impl_->table.add_separator();
}

void Tray::set_end_action(EndAction action) {
    impl_->end_action = std::move(action);
    impl_->ends_on_request.store(static_cast<bool>(impl_->end_action));
}

Status Tray::wait_for_message() {
    return tray_detail::dispatch_selections(impl_->queue, [this](std::size_t index) -> Status {
        if (index == kEndRequested) {
            const EndAction action = impl_->end_action;
            return action ? action(*this, impl_->end_request.load()) : Status{};
        }
        if (index == kNoticeClicked) {
            if (const TrayAction action = impl_->clicked_notice_action()) {
                return action(*this);
            }
            return {};
        }
        if (const auto action = impl_->table.action_at(index)) {
            return (*action)(*this);
        }
        return {};
    });
}

Status Tray::show_notice(std::string_view title, std::string_view text, TrayAction on_click) {
    NoticeRequest request{{wide(to_wide(title)), wide(to_wide(text)), std::move(on_click)},
                          std::unexpected(closed_window_error())};
    // The window handle never changes while the tray exists; once the window is gone the
    // message goes nowhere and the request keeps its error.
    SendMessageW(impl_->window, kShowNotice, 0, reinterpret_cast<LPARAM>(&request));
    return request.result;
}

void Tray::quit() {
    if (!impl_ || impl_->quit_done) {
        return;
    }
    impl_->quit_done = true;
    SetEvent(impl_->quit_called);
    if (!PostMessageW(impl_->window, kQuitRequest, 0, 0)) {
        // The window is already gone (its thread is ending) or its queue is full; either way
        // the thread's loop must end.
        PostThreadMessageW(impl_->thread_id, WM_QUIT, 0, 0);
    }
    impl_->thread.join();
}

void Tray::release() noexcept {
    if (!impl_ || impl_->released.exchange(true)) {
        return;
    }
    // The window thread removes the icon too when the window goes; this covers a release
    // while the window still stands, on the thread that owns the icon's state, so that no
    // retry adds it back afterwards. Failures are of no interest.
    if (!impl_->quit_done) {
        SendMessageW(impl_->window, kRelease, 0, 0);
    }
}

}  // namespace oxu
