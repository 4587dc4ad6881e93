// The Windows program as a user meets it: a tray window whose menu commands are sent the way a
// menu selection sends them (WM_COMMAND with the item's index: 0 "Home", 1 separator, 2 "Quit"),
// a notification-area icon, progress lines on an inherited standard output, and the exit status.
//
// "Home" hands the address to the shell; these tests point the shell's http handler at this
// very program in its recording mode (--record FILE URL), or at a program that does not exist.
#include <winsock2.h>
// winsock2.h before windows.h.
#include <shellapi.h>
#include <windows.h>
// windows.h before commctrl.h.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_program.h"
#include "platform/tray.h"

namespace oxu::test {
namespace {

std::wstring program_path;          // set by main from --program
std::wstring unready_program_path;  // set by main from --unready-program

constexpr WORD kHome = 0;
constexpr WORD kSeparator = 1;
constexpr WORD kQuit = 2;
constexpr UINT kHangGuardMs = 60 * 1000;  // against a hung run only

const std::wstring& tray_class() {
    static const std::wstring name(kTrayWindowClass.begin(), kTrayWindowClass.end());
    return name;
}

// Delivers a command and returns once the tray window has handled it (queued the selection).
bool send_command(HWND tray, WORD id) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(tray, WM_COMMAND, MAKEWPARAM(id, 0), 0, SMTO_ABORTIFHUNG,
                               kHangGuardMs, &ignored) != 0;
}

// True while the notification area knows the icon of `tray`.
bool icon_present(HWND tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = kTrayIconId;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Repeats `check` every 20 ms until it holds; false if it never does within the hang guard.
template <class Check>
bool eventually(Check check) {
    for (UINT waited = 0; waited < kHangGuardMs; waited += 20) {
        if (check()) {
            return true;
        }
        Sleep(20);
    }
    return check();
}

std::wstring temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, length);
}

std::string read_file(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the default value of a key under HKEY_CLASSES_ROOT (creating the key), and puts the
// old value back.
class ClassesDefault {
  public:
    ClassesDefault(const std::wstring& key, const std::wstring& value) {
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key_, nullptr);
        wchar_t old[2048];
        DWORD size = sizeof old;
        if (RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(old),
                             &size) == ERROR_SUCCESS) {
            old_ = std::wstring(old, size / sizeof(wchar_t));
        }
        set(value);
    }
    ClassesDefault(const ClassesDefault&) = delete;
    ClassesDefault& operator=(const ClassesDefault&) = delete;
    ~ClassesDefault() {
        if (old_) {
            set(*old_);
        } else {
            RegDeleteValueW(key_, nullptr);
        }
        RegCloseKey(key_);
    }

  private:
    void set(const std::wstring& value) {
        RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    HKEY key_ = nullptr;
    std::optional<std::wstring> old_;
};

// Replaces the command the shell runs to open http addresses, and puts the old one back.
class HttpHandler {
  public:
    explicit HttpHandler(const std::wstring& command)
        : command_(L"http\\shell\\open\\command", command) {}

  private:
    ClassesDefault command_;
};

// The port in the web server's "Serving at http://address:port" line.
std::optional<int> served_port(ChildProgram& child) {
    if (!child.started()) {
        return std::nullopt;
    }
    const auto line = child.out().wait_for_line("Serving at ");
    if (!line) {
        return std::nullopt;
    }
    return std::stoi(line->substr(line->rfind(':') + 1));
}

// One request over loopback; the status code, or 0 when the exchange failed.
int http_status(int port, const std::string& request) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    const DWORD guard = kHangGuardMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&guard), sizeof guard);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        send(s, request.data(), static_cast<int>(request.size()), 0);
        std::string reply;
        char buffer[4096];
        for (int got; (got = recv(s, buffer, sizeof buffer, 0)) > 0;) {
            reply.append(buffer, static_cast<std::size_t>(got));
        }
        if (reply.starts_with("HTTP/1.")) {
            status = std::stoi(reply.substr(9, 3));
        }
    }
    closesocket(s);
    WSACleanup();
    return status;
}

// One GET over loopback; the status code, or 0 when the exchange failed.
int http_get_status(int port, const std::string& target) {
    return http_status(port, "GET " + target + " HTTP/1.0\r\nHost: localhost\r\n\r\n");
}

// The settings form, posted over loopback as the settings page posts it; the status code.
int http_post_location(int port, const std::string& encoded_location) {
    const std::string body = "location=" + encoded_location;
    return http_status(port,
                       "POST / HTTP/1.0\r\nHost: localhost\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::size_t index_of(const std::vector<std::string>& lines, std::string_view prefix) {
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.starts_with(prefix); });
    return static_cast<std::size_t>(found - lines.begin());
}

std::wstring this_program() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
    return std::wstring(buffer, length);
}

// Starts the program and waits until it waits for menu selections; returns its tray window.
HWND start_and_find_tray(ChildProgram& child) {
    if (!child.started() || !child.out().wait_for_line("Waiting on message!")) {
        ADD_FAILURE() << "no \"Waiting on message!\"; stdout:\n"
                      << child.out().text() << "\nstderr:\n"
                      << child.err().text();
        return nullptr;
    }
    const HWND tray = find_window_of(child.id(), tray_class());
    if (!tray) {
        ADD_FAILURE() << "the program has no window of class " << narrow(tray_class());
    }
    return tray;
}

TEST(TrayWindow, HomeOpensTheSettingsPageAndQuitEndsTheProgramWithStatusZero) {
    const std::wstring record = temp_folder() + L"oxu_tray_test_opened.txt";
    DeleteFileW(record.c_str());
    const HttpHandler handler(L"\"" + this_program() + L"\" --record \"" + record + L"\" \"%1\"");

    ChildProgram child(program_path);
    const auto port = served_port(child);
    ASSERT_TRUE(port.has_value()) << child.out().text() << child.err().text();
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(icon_present(tray));
    // The tray wrote the icon file before it said it waits; the server serves that file.
    EXPECT_EQ(http_get_status(*port, "/favicon.ico"), 200);

    const std::string address = "http://localhost:" + std::to_string(*port) + "/";
    ASSERT_TRUE(send_command(tray, kHome));
    ASSERT_TRUE(child.out().wait_for_line("Home ..."));
    EXPECT_TRUE(eventually([&] { return read_file(record) == address + "\n"; }))
        << read_file(record);

    // Two quick selections open the address twice, one after the other; the separator is inert.
    ASSERT_TRUE(send_command(tray, kHome));
    ASSERT_TRUE(send_command(tray, kSeparator));
    ASSERT_TRUE(send_command(tray, kHome));
    EXPECT_TRUE(eventually([&] {
        return read_file(record) == address + "\n" + address + "\n" + address + "\n";
    })) << read_file(record);
    EXPECT_TRUE(child.running());

    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_FALSE(icon_present(tray)) << "the icon outlived the program";
    EXPECT_EQ(find_window_of(child.id(), tray_class()), nullptr);

    const auto lines = child.out().lines();
    const std::size_t fbs = index_of(lines, "fbs: ");
    const std::size_t waiting = index_of(lines, "Waiting on message!");
    const std::size_t home = index_of(lines, "Home ...");
    ASSERT_LT(home, lines.size()) << child.out().text();
    EXPECT_LT(fbs, waiting);
    EXPECT_LT(waiting, home);
    // The icon file's own name, quoted with backslashes doubled: "\\\\?\\C:\\...\\pyrel.ico".
    EXPECT_TRUE(lines[fbs].starts_with(R"(fbs: "\\\\?\\)")) << lines[fbs];
    EXPECT_TRUE(lines[fbs].ends_with(R"(\\pyrel.ico")")) << lines[fbs];
    DeleteFileW(record.c_str());
}

// The text and caption of the program's message box, once one is open.
struct MessageBoxSeen {
    HWND box = nullptr;
    std::string caption;
    std::string text;
};

// A box counts once it is on screen: before that its texts may not be set yet.
MessageBoxSeen wait_for_message_box(DWORD pid) {
    MessageBoxSeen seen;
    eventually([&] {
        seen.box = find_window_of(pid, L"#32770");
        return seen.box != nullptr && IsWindowVisible(seen.box);
    });
    if (seen.box) {
        wchar_t buffer[1024] = {};
        GetWindowTextW(seen.box, buffer, 1024);
        seen.caption = narrow(buffer);
        buffer[0] = L'\0';
        GetDlgItemTextW(seen.box, 0xFFFF, buffer, 1024);  // the box's static text
        seen.text = narrow(buffer);
    }
    return seen;
}

TEST(TrayWindow, ARefusedAddressShowsAnErrorBoxAndTheTrayCarriesOn) {
    const HttpHandler handler(L"\"C:\\no such folder\\no-such-browser.exe\" \"%1\"");
    ChildProgram child(program_path);
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(send_command(tray, kHome));
        const MessageBoxSeen seen = wait_for_message_box(child.id());
        ASSERT_NE(seen.box, nullptr) << "no message box in round " << round;
        std::printf("message box: %s\n", seen.caption.c_str());
        EXPECT_TRUE(seen.caption.starts_with("error(2): "))
            << "[" << seen.caption << "] [" << seen.text << "]";
        EXPECT_NE(seen.caption.find(" (os error "), std::string::npos) << seen.caption;
        EXPECT_EQ(seen.text, seen.caption);

        if (round == 1) {
            // "Quit" while the box is open waits for the box.
            ASSERT_TRUE(send_command(tray, kQuit));
            EXPECT_TRUE(child.running());
            EXPECT_TRUE(IsWindow(seen.box));
        }
        PostMessageW(seen.box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(eventually([&] { return !IsWindow(seen.box); }));
    }
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
}

TEST(TrayWindow, TheIconComesBackWhenTheNotificationAreaRestarts) {
    ChildProgram child(program_path);
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(icon_present(tray));

    // What a restarting Explorer amounts to: every icon forgotten, then the broadcast.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = kTrayIconId;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(icon_present(tray));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG,
                        kHangGuardMs, &ignored);
    EXPECT_TRUE(icon_present(tray));

    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_FALSE(icon_present(tray));
}

// Sets an environment variable of this process (and so of the children it starts from now on)
// and puts the old value back.
class EnvironmentOverride {
  public:
    EnvironmentOverride(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
        wchar_t old[32767];
        const DWORD length = GetEnvironmentVariableW(name_.c_str(), old, 32767);
        if (length > 0 && length < 32767) {
            old_ = std::wstring(old, length);
        }
        SetEnvironmentVariableW(name_.c_str(), value.c_str());
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride() {
        SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr);
    }

  private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

TEST(TrayWindow, AnIconFileThatCannotBeWrittenEndsTheProgramWithStatus101) {
    // GetTempPathW takes TMP first, then TEMP, without checking that the folder exists.
    const EnvironmentOverride tmp(L"TMP", L"C:\\no such folder\\");
    const EnvironmentOverride temp(L"TEMP", L"C:\\no such folder\\");
    ChildProgram child(program_path);
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(101));
    EXPECT_NE(child.err().text().find("(os error "), std::string::npos) << child.err().text();
    EXPECT_EQ(child.out().text().find("Waiting on message!"), std::string::npos);
    EXPECT_EQ(find_window_of(child.id(), tray_class()), nullptr);
}

// The switch that tells the program built over unready_notification_area.cpp that the
// notification area is ready: a named manual-reset event, not set at first.
class NotificationAreaReady {
  public:
    explicit NotificationAreaReady(std::wstring name)
        : name_(std::move(name)),
          event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())),
          variable_(L"OXU_TEST_AREA_READY_EVENT", name_) {}
    NotificationAreaReady(const NotificationAreaReady&) = delete;
    NotificationAreaReady& operator=(const NotificationAreaReady&) = delete;
    ~NotificationAreaReady() { CloseHandle(event_); }

    bool made() const { return event_ != nullptr; }
    void set() { SetEvent(event_); }

  private:
    std::wstring name_;
    HANDLE event_;
    EnvironmentOverride variable_;
};

std::size_t count_of(const std::string& text, std::string_view line) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size()) {
        ++count;
    }
    return count;
}

// At sign-in the program can start before the notification area exists. It must serve, write
// its icon file and build its menu all the same, and keep asking until the icon is taken.
TEST(TrayWindow, ANotificationAreaThatIsNotReadyDelaysOnlyTheIcon) {
    NotificationAreaReady area(L"oxu_tray_test.area_ready.retries");
    ASSERT_TRUE(area.made());
    const EnvironmentOverride interval(L"OXU_TEST_ICON_RETRY_MS", L"200");
    ChildProgram child(unready_program_path);
    const auto port = served_port(child);
    ASSERT_TRUE(port.has_value()) << child.out().text() << child.err().text();
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(icon_present(tray));
    EXPECT_EQ(http_get_status(*port, "/favicon.ico"), 200);
    EXPECT_TRUE(eventually([&] { return count_of(child.err().text(), "icon add refused") >= 4; }))
        << child.err().text();
    EXPECT_TRUE(child.running());
    EXPECT_FALSE(icon_present(tray));

    EXPECT_EQ(count_of(child.err().text(), "icon picture shown"), 0u);

    area.set();
    EXPECT_TRUE(eventually([&] { return icon_present(tray); })) << child.err().text();
    EXPECT_EQ(count_of(child.err().text(), "icon add allowed"), 1u) << child.err().text();
    // The picture set while no icon was shown came along with the add.
    EXPECT_TRUE(eventually([&] { return count_of(child.err().text(), "icon picture shown") == 1; }))
        << child.err().text();
    // Once taken, the icon is not asked for again.
    const std::size_t attempts = count_of(child.err().text(), "icon add ");
    Sleep(5 * 200);
    EXPECT_EQ(count_of(child.err().text(), "icon add "), attempts) << child.err().text();
    EXPECT_EQ(http_get_status(*port, "/missing"), 404);

    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0)) << child.err().text();
    EXPECT_FALSE(icon_present(tray));
    const auto lines = child.out().lines();
    EXPECT_LT(index_of(lines, "fbs: "), index_of(lines, "Waiting on message!"));
}

// After the last retry only a notification area that announces itself brings the icon, at once.
TEST(TrayWindow, AfterTheRetriesTheTaskbarAnnouncementBringsTheIcon) {
    NotificationAreaReady area(L"oxu_tray_test.area_ready.announcement");
    ASSERT_TRUE(area.made());
    const EnvironmentOverride interval(L"OXU_TEST_ICON_RETRY_MS", L"100");
    const EnvironmentOverride retries(L"OXU_TEST_ICON_RETRY_COUNT", L"2");
    ChildProgram child(unready_program_path);
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    // The first attempt and two retries, then no more.
    EXPECT_TRUE(eventually([&] { return count_of(child.err().text(), "icon add refused") == 3; }))
        << child.err().text();
    Sleep(10 * 100);
    EXPECT_EQ(count_of(child.err().text(), "icon add "), 3u) << child.err().text();

    area.set();
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0,
                                    SMTO_ABORTIFHUNG, kHangGuardMs, &ignored));
    EXPECT_TRUE(icon_present(tray)) << child.err().text();
    // The program's lines reach us through its log writer and a pipe, a moment after the fact.
    EXPECT_TRUE(eventually([&] { return count_of(child.err().text(), "icon picture shown") > 0; }))
        << child.err().text();
    EXPECT_EQ(count_of(child.err().text(), "icon picture shown"), 1u) << child.err().text();
    EXPECT_TRUE(child.running());

    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0)) << child.err().text();
    EXPECT_FALSE(icon_present(tray));
}

// A ready notification area takes the icon at the first attempt, and its picture with it or
// right after: the picture set while the add is under way must not be lost.
TEST(TrayWindow, AReadyNotificationAreaShowsTheIconWithItsPicture) {
    NotificationAreaReady area(L"oxu_tray_test.area_ready.at_once");
    ASSERT_TRUE(area.made());
    area.set();
    ChildProgram child(unready_program_path);
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(icon_present(tray));
    // Standard error is a pipe of its own: its lines may trail "Waiting on message!".
    EXPECT_TRUE(eventually([&] {
        const std::string err = child.err().text();
        return count_of(err, "icon add ") == 1 && count_of(err, "icon picture shown") == 1;
    })) << child.err().text();
    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0)) << child.err().text();
}

// "Quit" works while the icon has never been shown.
TEST(TrayWindow, QuitWorksBeforeTheIconIsShown) {
    NotificationAreaReady area(L"oxu_tray_test.area_ready.quit");
    ASSERT_TRUE(area.made());
    ChildProgram child(unready_program_path);
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(icon_present(tray));
    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0)) << child.err().text();
    EXPECT_EQ(find_window_of(child.id(), tray_class()), nullptr);
}

// The program as a desktop menu starts it: no standard handles at all, or (as some launchers
// hand them) an output handle that takes no writes.
class Unattended {
  public:
    enum class Streams { none, refusing_writes };

    explicit Unattended(Streams streams = Streams::none) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        if (streams == Streams::refusing_writes && CreatePipe(&read_end, &write_end, &inherit, 0)) {
            startup.hStdOutput = read_end;  // the reading end: every write to it fails
            startup.hStdError = read_end;
        }
        PROCESS_INFORMATION info{};
        std::wstring command_line = L"\"" + program_path + L"\"";
        if (CreateProcessW(program_path.c_str(), command_line.data(), nullptr, nullptr,
                           read_end != nullptr, 0, nullptr, nullptr, &startup, &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
            id_ = info.dwProcessId;
        } else {
            ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        }
        if (read_end) {
            CloseHandle(read_end);
            CloseHandle(write_end);
        }
    }
    Unattended(const Unattended&) = delete;
    Unattended& operator=(const Unattended&) = delete;
    ~Unattended() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process_, 99);
                WaitForSingleObject(process_, kHangGuardMs);
            }
            CloseHandle(process_);
        }
    }

    DWORD id() const { return id_; }
    std::optional<DWORD> wait_for_exit() {
        if (!process_ || WaitForSingleObject(process_, kHangGuardMs) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD status = 0;
        GetExitCodeProcess(process_, &status);
        return status;
    }
    HWND tray() const {
        HWND found = nullptr;
        eventually([&] { return (found = find_window_of(id_, tray_class())) != nullptr; });
        return found;
    }

  private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

bool file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring default_log() {
    wchar_t profile[MAX_PATH + 1] = {};
    GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH + 1);
    return std::wstring(profile) + L"\\oxu\\oxu_pyrel.log";
}

// The content of the file once it holds `text` (or at the hang guard).
std::string wait_for_text(const std::wstring& path, std::string_view text) {
    std::string content;
    eventually([&] { return (content = read_file(path)).find(text) != std::string::npos; });
    return content;
}

int served_port_in(const std::string& log) {
    const std::size_t at = log.find("Serving at http://127.0.0.1:");
    return at == std::string::npos ? 0 : std::stoi(log.substr(log.find(':', at + 20) + 1));
}

// A socket on 127.0.0.1 that listens and accepts nobody, as another program holding the port.
class PortHolder {
  public:
    PortHolder() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(socket_, 1);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    ~PortHolder() {
        closesocket(socket_);
        WSACleanup();
    }
    int port() const { return port_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

// A port nobody listens on right now, for runs whose launch line nobody can read.
int free_port() {
    const PortHolder holder;
    return holder.port();
}

// Local time with milliseconds and offset, a space, the line.
bool stamped(const std::string& line) {
    static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d .*)");
    return std::regex_match(line, form);
}

TEST(LogFile, WithoutUsableStandardHandlesTheLinesGoToTheLogFile) {
    const std::wstring custom = temp_folder() + L"oxu_test_logs\\custom.log";
    const struct {
        const char* name;
        Unattended::Streams streams;
        std::optional<std::wstring> setting;
        std::wstring written;
    } cases[] = {
        {"no handles, default file", Unattended::Streams::none, std::nullopt, default_log()},
        {"a handle refusing writes, another file", Unattended::Streams::refusing_writes, custom,
         custom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(default_log().c_str());
        DeleteFileW(custom.c_str());
        const EnvironmentOverride level(L"OXU_PYREL_LOG", L"normal");
        std::optional<EnvironmentOverride> setting;
        if (c.setting) {
            setting.emplace(L"OXU_PYREL_LOG_FILE", *c.setting);
        }
        Unattended child(c.streams);
        const int port = served_port_in(wait_for_text(c.written, "Serving at "));
        ASSERT_NE(port, 0) << read_file(c.written);
        const HWND tray = child.tray();
        ASSERT_NE(tray, nullptr);
        wait_for_text(c.written, "Waiting on message!");
        EXPECT_EQ(http_get_status(port, "/favicon.ico"), 200);
        wait_for_text(c.written, "GET /favicon.ico\" 200");
        ASSERT_TRUE(send_command(tray, kQuit));
        EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));

        const std::string text = read_file(c.written);
        std::printf("%s, first lines:\n%s\n", c.name, text.substr(0, 2500).c_str());
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(stamped(line)) << line;
        }
        for (const char* expected :
             {"Route mounted: (yo) GET /yo", "Launch hook attached: Config Printer"}) {
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
        }
        EXPECT_LT(text.find("fbs: \""), text.find("Waiting on message!")) << text;
        if (c.written != default_log()) {
            EXPECT_FALSE(file_exists(default_log()));
        }
    }
    DeleteFileW(custom.c_str());
    RemoveDirectoryW((temp_folder() + L"oxu_test_logs").c_str());
}

TEST(LogFile, OffWritesNothingAndAnUnwritableLogChangesNothing) {
    const std::wstring in_the_way = temp_folder() + L"oxu_test_in_the_way";
    {
        std::ofstream file(in_the_way.c_str(), std::ios::binary);
        file << "in the way\n";
    }
    for (const std::wstring& setting : {std::wstring(L"off"), in_the_way + L"\\oxu.log"}) {
        SCOPED_TRACE(narrow(setting));
        DeleteFileW(default_log().c_str());
        const int port = free_port();
        const EnvironmentOverride chosen_port(L"OXU_PYREL_PORT", std::to_wstring(port));
        const EnvironmentOverride log_file(L"OXU_PYREL_LOG_FILE", setting);
        Unattended child;
        const HWND tray = child.tray();
        ASSERT_NE(tray, nullptr);
        EXPECT_TRUE(eventually([&] { return http_get_status(port, "/favicon.ico") == 200; }));
        ASSERT_TRUE(send_command(tray, kQuit));
        EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
        EXPECT_FALSE(file_exists(default_log()));
    }
    EXPECT_EQ(read_file(in_the_way), "in the way\n");
    DeleteFileW(in_the_way.c_str());
}

TEST(LogFile, AFatalErrorLeavesItsMessageInTheLogBeforeStatus101) {
    DeleteFileW(default_log().c_str());
    const EnvironmentOverride tmp(L"TMP", L"C:\\no such folder\\");
    const EnvironmentOverride temp(L"TEMP", L"C:\\no such folder\\");
    Unattended child;
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(101));
    const std::string text = read_file(default_log());
    const std::size_t fatal = text.find("fatal error: ");
    ASSERT_NE(fatal, std::string::npos) << text;
    EXPECT_NE(text.find("(os error ", fatal), std::string::npos) << text;
    EXPECT_NE(text.find("  at ", fatal), std::string::npos) << "no source position\n" << text;
}

// A log viewer holds the log open without delete sharing (as log viewers do) while the program
// fills it past its rotation size: the rotation waits and logging goes on; once the viewer lets
// go, the file is set aside and a new one started. This test process is the viewer.
TEST(LogFile, AViewerHoldingTheLogDelaysItsRotationAndLoggingGoesOn) {
    const std::wstring log = default_log();
    const std::wstring aside = log + L".1";
    DeleteFileW(log.c_str());
    DeleteFileW(aside.c_str());
    const EnvironmentOverride level(L"OXU_PYREL_LOG", L"normal");
    Unattended child;
    const int port = served_port_in(wait_for_text(log, "Serving at "));
    ASSERT_NE(port, 0) << read_file(log);
    const HANDLE viewer = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE) << GetLastError();

    // 150 request lines of about 8 KB: past the 1 MiB rotation size.
    const auto path_of = [](int i) {
        return "/held-" + std::to_string(i) + "-" + std::string(8000, 'v');
    };
    for (int i = 0; i < 150; ++i) {
        ASSERT_EQ(http_get_status(port, path_of(i)), 404) << i;
    }
    const std::string held = wait_for_text(log, "GET /held-149-");
    EXPECT_FALSE(file_exists(aside)) << "set aside while the viewer held the file";
    for (int i = 0; i < 150; ++i) {
        EXPECT_NE(held.find("\"GET " + path_of(i) + "\" 404"), std::string::npos) << i;
    }
    CloseHandle(viewer);

    // The next line after the retry wait sets the file aside; the one after starts a new file.
    Sleep(1100);
    ASSERT_EQ(http_get_status(port, "/released"), 404);
    EXPECT_TRUE(eventually([&] { return file_exists(aside); })) << "never set aside";
    ASSERT_EQ(http_get_status(port, "/after"), 404);
    const std::string current = wait_for_text(log, "GET /after\"");
    EXPECT_NE(current.find("GET /after\""), std::string::npos);
    EXPECT_EQ(current.find("GET /held-"), std::string::npos);
    const std::string set_aside = read_file(aside);
    EXPECT_NE(set_aside.find("\"GET " + path_of(0) + "\" 404"), std::string::npos);
    EXPECT_NE(set_aside.find("GET /released\""), std::string::npos);

    const HWND tray = child.tray();
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
    DeleteFileW(log.c_str());
    DeleteFileW(aside.c_str());
}

// What a notification area shows of a balloon. Wine's draws it as a tooltip window of its own
// process, which hands its text out only into its own memory: the text is read from there.
std::optional<std::wstring> read_balloon(HWND tooltip) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tooltip, &pid);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) {
        return std::nullopt;
    }
    struct Remote {
        TTTOOLINFOW tool;
        wchar_t text[1024];
    };
    auto* remote = static_cast<Remote*>(
        VirtualAllocEx(process, nullptr, sizeof(Remote), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::optional<std::wstring> seen;
    if (remote) {
        auto local = std::make_unique<Remote>();
        local->tool.cbSize = sizeof local->tool;
        local->tool.lpszText = remote->text;
        DWORD_PTR found = 0;
        if (WriteProcessMemory(process, remote, local.get(), sizeof(Remote), nullptr) &&
            SendMessageTimeoutW(tooltip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&remote->tool),
                                SMTO_ABORTIFHUNG, 5000, &found) &&
            found && ReadProcessMemory(process, remote, local.get(), sizeof(Remote), nullptr)) {
            local->text[1023] = L'\0';
            seen = std::wstring(local->text);
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return seen;
}

// Every visible tooltip window on the desktop whose text holds `text`.
std::optional<std::wstring> find_balloon(std::string_view text) {
    struct Search {
        std::wstring wanted;
        std::optional<std::wstring> found;
    } search{widen(text), std::nullopt};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(param);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring_view(name) != TOOLTIPS_CLASSW || !IsWindowVisible(window)) {
                return TRUE;
            }
            if (auto balloon = read_balloon(window);
                balloon && balloon->find(search.wanted) != std::wstring::npos) {
                search.found = std::move(balloon);
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(TrayWindow, APortHeldByAnotherProgramShowsABalloonAndTheTrayCarriesOn) {
    const std::wstring record = temp_folder() + L"oxu_tray_test_port_held.txt";
    DeleteFileW(record.c_str());
    const HttpHandler handler(L"\"" + this_program() + L"\" --record \"" + record + L"\" \"%1\"");
    const PortHolder taken;
    const EnvironmentOverride held(L"OXU_PYREL_PORT", std::to_wstring(taken.port()));
    ChildProgram child(program_path);
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    const std::string reason = "Cannot serve at 127.0.0.1:" + std::to_string(taken.port()) + ": ";
    std::optional<std::wstring> balloon;
    EXPECT_TRUE(eventually([&] { return (balloon = find_balloon(reason)).has_value(); }))
        << "no balloon; stderr:\n"
        << child.err().text();
    if (balloon) {
        std::printf("balloon: %s\n", narrow(*balloon).c_str());
        // The system's own reason: WSAEADDRINUSE.
        EXPECT_NE(balloon->find(L"(os error 10048)"), std::wstring::npos) << narrow(*balloon);
    }
    EXPECT_TRUE(icon_present(tray));
    // The menu still works; the port cell was never written.
    ASSERT_TRUE(send_command(tray, kHome));
    EXPECT_TRUE(eventually([&] { return read_file(record) == "http://localhost:0/\n"; }))
        << read_file(record);
    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
    DeleteFileW(record.c_str());
}

// At sign-in the server can fail before the notification area takes the icon: the notice waits
// for the icon instead of being lost.
TEST(TrayWindow, ANoticeGivenBeforeTheIconIsShownWaitsForIt) {
    NotificationAreaReady area(L"oxu_tray_test.area_ready.notice");
    ASSERT_TRUE(area.made());
    const EnvironmentOverride interval(L"OXU_TEST_ICON_RETRY_MS", L"200");
    const PortHolder taken;
    const EnvironmentOverride held(L"OXU_PYREL_PORT", std::to_wstring(taken.port()));
    ChildProgram child(unready_program_path);
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    const std::string reason = "Cannot serve at 127.0.0.1:" + std::to_string(taken.port()) + ": ";
    ASSERT_TRUE(child.err().wait_for_line("fatal error: ")) << child.err().text();
    EXPECT_TRUE(eventually([&] { return count_of(child.err().text(), "icon add refused") >= 2; }));
    EXPECT_FALSE(icon_present(tray));
    EXPECT_FALSE(find_balloon(reason).has_value());

    area.set();
    EXPECT_TRUE(eventually([&] { return icon_present(tray); })) << child.err().text();
    EXPECT_TRUE(eventually([&] { return find_balloon(reason).has_value(); }));
    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
}

// The tooltips the notification area took, in order, from the "icon tooltip: " lines.
std::vector<std::string> tooltips_shown(const std::string& err) {
    std::vector<std::string> tooltips;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("icon tooltip: ")) {
            tooltips.push_back(line.substr(14));
        }
    }
    return tooltips;
}

// The tooltip is the icon's name in Windows' lists, and says where the page is once the server
// serves; a server that failed says so there too. A tooltip given before the icon is shown comes
// with it.
TEST(TrayWindow, TheTooltipNamesThePageOnceServingOrTheFailure) {
    const std::string dash = "\xE2\x80\x93";  // U+2013, the en dash
    {
        NotificationAreaReady area(L"oxu_tray_test.area_ready.tooltip");
        ASSERT_TRUE(area.made());
        const EnvironmentOverride interval(L"OXU_TEST_ICON_RETRY_MS", L"100");
        ChildProgram child(unready_program_path);
        const auto port = served_port(child);
        ASSERT_TRUE(port.has_value()) << child.out().text() << child.err().text();
        const HWND tray = start_and_find_tray(child);
        ASSERT_NE(tray, nullptr);
        EXPECT_TRUE(tooltips_shown(child.err().text()).empty()) << child.err().text();
        area.set();
        const std::string serving =
            "oxu_pyrel " + dash + " http://localhost:" + std::to_string(*port) + "/";
        EXPECT_TRUE(eventually([&] {
            const auto shown = tooltips_shown(child.err().text());
            return !shown.empty() && shown.back() == serving;
        })) << child.err().text();
        ASSERT_TRUE(send_command(tray, kQuit));
        EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0)) << child.err().text();
    }
    {
        NotificationAreaReady area(L"oxu_tray_test.area_ready.tooltip_failed");
        ASSERT_TRUE(area.made());
        area.set();
        const PortHolder taken;
        const EnvironmentOverride held(L"OXU_PYREL_PORT", std::to_wstring(taken.port()));
        ChildProgram child(unready_program_path);
        const HWND tray = start_and_find_tray(child);
        ASSERT_NE(tray, nullptr);
        const std::vector<std::string> expected{
            "oxu_pyrel", "oxu_pyrel " + dash + " the web server did not start"};
        EXPECT_TRUE(eventually([&] { return tooltips_shown(child.err().text()) == expected; }))
            << child.err().text();
        ASSERT_TRUE(send_command(tray, kQuit));
        EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0)) << child.err().text();
    }
}

// Every top-level window of the tray's class, of any process.
std::size_t tray_windows() {
    std::size_t count = 0;
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (tray_class() == name) {
                ++*reinterpret_cast<std::size_t*>(param);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// A second start on the port a running copy serves opens that copy's page, as "Home" does, and
// ends with status 0 without a window of its own; the first copy goes on. Another port is
// another copy.
TEST(OneCopy, ASecondStartOnTheSamePortOpensTheRunningCopysPageAndEnds) {
    const std::wstring record = temp_folder() + L"oxu_tray_test_second_start.txt";
    DeleteFileW(record.c_str());
    const HttpHandler handler(L"\"" + this_program() + L"\" --record \"" + record + L"\" \"%1\"");
    const int port = free_port();
    const EnvironmentOverride chosen(L"OXU_PYREL_PORT", std::to_wstring(port));
    ChildProgram first(program_path);
    const HWND tray = start_and_find_tray(first);
    ASSERT_NE(tray, nullptr);
    ASSERT_EQ(served_port(first), port);

    const ULONGLONG started = GetTickCount64();
    ChildProgram second(program_path);
    EXPECT_EQ(second.wait_for_exit(), std::optional<DWORD>(0)) << second.err().text();
    std::printf("the second start ended after %llu ms\n", GetTickCount64() - started);
    const std::string page = "http://localhost:" + std::to_string(port) + "/";
    EXPECT_TRUE(eventually([&] { return read_file(record) == page + "\n"; })) << read_file(record);
    const std::string said = second.out().text();
    EXPECT_NE(said.find("Already running at " + page + "; opened its page"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Waiting on message!"), std::string::npos) << said;
    EXPECT_EQ(said.find("Serving at"), std::string::npos) << said;
    EXPECT_EQ(tray_windows(), 1u);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(icon_present(tray));
    EXPECT_EQ(http_get_status(port, "/favicon.ico"), 200);

    {
        const EnvironmentOverride other(L"OXU_PYREL_PORT", std::to_wstring(free_port()));
        ChildProgram beside(program_path);
        const HWND beside_tray = start_and_find_tray(beside);
        ASSERT_NE(beside_tray, nullptr);
        EXPECT_EQ(tray_windows(), 2u);
        ASSERT_TRUE(send_command(beside_tray, kQuit));
        EXPECT_EQ(beside.wait_for_exit(), std::optional<DWORD>(0));
    }
    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(first.wait_for_exit(), std::optional<DWORD>(0));
    DeleteFileW(record.c_str());
}

// The end of the session, an installer's close and WM_CLOSE each end the program cleanly:
// WM_QUERYENDSESSION is answered yes at once, WM_ENDSESSION is answered only once the goodbye
// line is out (the system may end the process right after), and the icon goes.
TEST(Goodbye, EndOfSessionAndCloseRemoveTheIconAndEndWithStatusZero) {
    const struct {
        const char* reason;
        UINT message;
        LPARAM flags;
    } cases[] = {
        {"the session ends", WM_ENDSESSION, 0},
        {"an installer closes the program", WM_ENDSESSION, ENDSESSION_CLOSEAPP},
        {"the window was asked to close", WM_CLOSE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ChildProgram child(program_path);
        const HWND tray = start_and_find_tray(child);
        ASSERT_NE(tray, nullptr);
        ASSERT_TRUE(icon_present(tray));
        DWORD_PTR answer = 0;
        if (c.message == WM_ENDSESSION) {
            ASSERT_TRUE(SendMessageTimeoutW(tray, WM_QUERYENDSESSION, 0, c.flags, SMTO_ABORTIFHUNG,
                                            kHangGuardMs, &answer));
            EXPECT_EQ(answer, TRUE);
            // A session that goes on after all changes nothing.
            ASSERT_TRUE(SendMessageTimeoutW(tray, WM_ENDSESSION, FALSE, c.flags, SMTO_ABORTIFHUNG,
                                            kHangGuardMs, &answer));
            EXPECT_TRUE(child.running());
            EXPECT_TRUE(icon_present(tray));
            ASSERT_TRUE(SendMessageTimeoutW(tray, WM_ENDSESSION, TRUE, c.flags, SMTO_ABORTIFHUNG,
                                            kHangGuardMs, &answer));
            // Answered: the goodbye is done and the icon gone, whatever comes next.
            EXPECT_FALSE(icon_present(tray));
        } else {
            ASSERT_TRUE(PostMessageW(tray, WM_CLOSE, 0, 0));
        }
        EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0)) << child.err().text();
        EXPECT_FALSE(icon_present(tray));
        EXPECT_TRUE(child.out().wait_for_line(std::string("Goodbye: ") + c.reason))
            << child.out().text();
    }
}

// Plays a click on the notice the tray's icon shows, as the notification area reports one;
// returns once the tray window has handled it (queued the click's action).
bool click_notice(HWND tray) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(tray, kTrayIconMessage, kTrayIconId,
                               MAKELPARAM(NIN_BALLOONUSERCLICK, 0), SMTO_ABORTIFHUNG, kHangGuardMs,
                               &ignored) != 0;
}

// Announces a change of settings to the tray window as Windows announces it to every top-level
// window: WM_SETTINGCHANGE with the name of what changed.
void announce_setting_change(HWND tray, const wchar_t* area) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(tray, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area), SMTO_ABORTIFHUNG,
                        kHangGuardMs, &ignored);
}

// Sets or removes a DWORD value of the current user's settings, and puts the old state back.
class UserDword {
  public:
    UserDword(std::wstring key, std::wstring name) : key_(std::move(key)), name_(std::move(name)) {
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_REG_DWORD, nullptr,
                         &value, &size) == ERROR_SUCCESS) {
            old_ = value;
        }
    }
    UserDword(const UserDword&) = delete;
    UserDword& operator=(const UserDword&) = delete;
    ~UserDword() { set(old_); }

    // The value, or (with nothing) no value at all.
    void set(std::optional<DWORD> value) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot open HKCU\\" << narrow(key_);
            return;
        }
        if (value) {
            RegSetValueExW(key, name_.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value),
                           sizeof(DWORD));
        } else {
            RegDeleteValueW(key, name_.c_str());
        }
        RegCloseKey(key);
    }

  private:
    std::wstring key_;
    std::wstring name_;
    std::optional<DWORD> old_;
};

// The pictures the notification area took, in order, as the program over
// unready_notification_area.cpp reports them: "dark" or "light" each.
std::vector<std::string> pictures_shown(const std::string& err) {
    std::vector<std::string> pictures;
    constexpr std::string_view kPrefix = "icon picture shown: ";
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kPrefix)) {
            pictures.push_back(
                line.substr(kPrefix.size(), line.find_last_not_of("\r") + 1 - kPrefix.size()));
        }
    }
    return pictures;
}

// A dark taskbar gets the white picture, a light one the black, and the icon follows the user's
// switch at once; other settings' changes leave the picture alone.
TEST(TrayWindow, TheTrayPictureFollowsTheTaskbarsColourMode) {
    UserDword mode(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"SystemUsesLightTheme");
    mode.set(0);
    NotificationAreaReady area(L"oxu_tray_test.area_ready.colour_mode");
    ASSERT_TRUE(area.made());
    area.set();
    ChildProgram child(unready_program_path);
    const HWND tray = start_and_find_tray(child);
    ASSERT_NE(tray, nullptr);
    using Pictures = std::vector<std::string>;
    const auto pictures_become = [&](const Pictures& expected) {
        return eventually([&] { return pictures_shown(child.err().text()) == expected; });
    };
    // A dark taskbar from the start: the white picture only, never the black one first.
    EXPECT_TRUE(pictures_become({"light"})) << child.err().text();

    mode.set(1);
    announce_setting_change(tray, L"ImmersiveColorSet");
    EXPECT_TRUE(pictures_become({"light", "dark"})) << child.err().text();

    // Another setting's change reads nothing: the icon added again after a restart of the
    // notification area still gets the picture of the last colour change.
    mode.set(0);
    announce_setting_change(tray, L"Environment");
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray;
    data.uID = kTrayIconId;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG,
                        kHangGuardMs, &ignored);
    EXPECT_TRUE(pictures_become({"light", "dark", "dark"})) << child.err().text();

    announce_setting_change(tray, L"ImmersiveColorSet");
    EXPECT_TRUE(pictures_become({"light", "dark", "dark", "light"})) << child.err().text();

    // Without the value (Windows 7, 8.1, 10 before version 1903) the taskbar counts as dark.
    mode.set(1);
    announce_setting_change(tray, L"ImmersiveColorSet");
    mode.set(std::nullopt);
    announce_setting_change(tray, L"ImmersiveColorSet");
    const Pictures all{"light", "dark", "dark", "light", "dark", "light"};
    EXPECT_TRUE(pictures_become(all)) << child.err().text();

    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0)) << child.err().text();
    EXPECT_EQ(pictures_shown(child.err().text()), all);
}

// Moves the settings database aside, for a test that needs a profile where no location was ever
// stored, and puts it back.
class NoSettingsDatabase {
  public:
    NoSettingsDatabase() {
        wchar_t profile[MAX_PATH + 1] = {};
        GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH + 1);
        path_ = std::wstring(profile) + L"\\oxu\\oxu_pyrel.db";
        aside_ = path_ + L".aside";
        DeleteFileW(aside_.c_str());
        moved_ = MoveFileExW(path_.c_str(), aside_.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    }
    NoSettingsDatabase(const NoSettingsDatabase&) = delete;
    NoSettingsDatabase& operator=(const NoSettingsDatabase&) = delete;
    ~NoSettingsDatabase() {
        DeleteFileW(path_.c_str());
        if (moved_) {
            MoveFileExW(aside_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }

  private:
    std::wstring path_;
    std::wstring aside_;
    bool moved_ = false;
};

// A new user is told where the page is and that the next step is to choose the file; the click
// on the notice does what "Home" does. Once a location is stored, starts say nothing. The notice
// comes at launch, so a program that has ended has reported it or never will.
TEST(TrayWindow, AFirstRunShowsOneNoticeWhoseClickGoesHomeAndALaterRunNone) {
    const std::wstring record = temp_folder() + L"oxu_tray_test_first_run.txt";
    DeleteFileW(record.c_str());
    const HttpHandler handler(L"\"" + this_program() + L"\" --record \"" + record + L"\" \"%1\"");
    const NoSettingsDatabase fresh_profile;
    NotificationAreaReady area(L"oxu_tray_test.area_ready.first_run");
    ASSERT_TRUE(area.made());
    area.set();
    {
        ChildProgram child(unready_program_path);
        const auto port = served_port(child);
        ASSERT_TRUE(port.has_value()) << child.out().text() << child.err().text();
        const HWND tray = start_and_find_tray(child);
        ASSERT_NE(tray, nullptr);
        const std::string address = "http://localhost:" + std::to_string(*port) + "/";
        ASSERT_TRUE(child.err().wait_for_line("notice shown: oxu_pyrel is running"))
            << child.err().text();
        std::optional<std::wstring> balloon;
        EXPECT_TRUE(eventually([&] {
            return (balloon = find_balloon("Click here to choose the file it writes.")).has_value();
        }));
        if (balloon) {
            std::printf("balloon: %s\n", narrow(*balloon).c_str());
            EXPECT_NE(balloon->find(widen(address)), std::wstring::npos) << narrow(*balloon);
        }

        ASSERT_TRUE(click_notice(tray));
        EXPECT_TRUE(child.out().wait_for_line("Home ..."));
        EXPECT_TRUE(eventually([&] { return read_file(record) == address + "\n"; }))
            << read_file(record);

        // The new user chooses a file on the page: the first row.
        EXPECT_EQ(http_post_location(*port, "C%3A%5Cnow-playing.txt"), 200);
        ASSERT_TRUE(send_command(tray, kQuit));
        EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
        EXPECT_EQ(count_of(child.err().text(), "notice shown: "), 1u) << child.err().text();
    }
    ChildProgram later(unready_program_path);
    ASSERT_TRUE(served_port(later).has_value()) << later.out().text() << later.err().text();
    const HWND tray = start_and_find_tray(later);
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(send_command(tray, kQuit));
    EXPECT_EQ(later.wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_EQ(count_of(later.err().text(), "notice shown: "), 0u) << later.err().text();
    DeleteFileW(record.c_str());
}

// Where the details of a failure are: the click on the notice opens the log file with the
// program registered for it; with a console attached there is no log file and it does nothing.
TEST(TrayWindow, AClickOnTheFailureNoticeOpensTheLogFileWhenThereIsOne) {
    const std::wstring record = temp_folder() + L"oxu_tray_test_log_opened.txt";
    DeleteFileW(record.c_str());
    const std::wstring recorder =
        L"\"" + this_program() + L"\" --record \"" + record + L"\" \"%1\"";
    const HttpHandler handler(recorder);
    const ClassesDefault log_type(L".log", L"oxu_test.logfile");
    const ClassesDefault log_open(L"oxu_test.logfile\\shell\\open\\command", recorder);
    {
        SCOPED_TRACE("no console: the lines go to the log file");
        DeleteFileW(default_log().c_str());
        const PortHolder taken;
        const EnvironmentOverride held(L"OXU_PYREL_PORT", std::to_wstring(taken.port()));
        const std::string reason =
            "Cannot serve at 127.0.0.1:" + std::to_string(taken.port()) + ": ";
        Unattended child;
        const HWND tray = child.tray();
        ASSERT_NE(tray, nullptr);
        EXPECT_TRUE(eventually([&] { return find_balloon(reason).has_value(); }));
        ASSERT_TRUE(click_notice(tray));
        EXPECT_TRUE(eventually([&] { return !read_file(record).empty(); }));
        std::string opened = read_file(record);
        std::string expected = narrow(default_log()) + "\n";
        std::printf("opened: %s", opened.c_str());
        for (std::string* text : {&opened, &expected}) {
            std::transform(text->begin(), text->end(), text->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        EXPECT_EQ(opened, expected);
        // The file that opened holds the details of the failure.
        EXPECT_NE(read_file(default_log())
                      .find("Failed to bind the network socket to 127.0.0.1:" +
                            std::to_string(taken.port())),
                  std::string::npos)
            << read_file(default_log());
        ASSERT_TRUE(send_command(tray, kQuit));
        EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
    }
    DeleteFileW(record.c_str());
    {
        SCOPED_TRACE("a console (here: pipes) takes the lines");
        const PortHolder taken;
        const EnvironmentOverride held(L"OXU_PYREL_PORT", std::to_wstring(taken.port()));
        const std::string reason =
            "Cannot serve at 127.0.0.1:" + std::to_string(taken.port()) + ": ";
        ChildProgram child(program_path);
        const HWND tray = start_and_find_tray(child);
        ASSERT_NE(tray, nullptr);
        EXPECT_TRUE(eventually([&] { return find_balloon(reason).has_value(); }));
        ASSERT_TRUE(click_notice(tray));
        // Actions run in order: once "Home" has opened its address, the click's turn is over.
        ASSERT_TRUE(send_command(tray, kHome));
        EXPECT_TRUE(eventually([&] { return read_file(record) == "http://localhost:0/\n"; }))
            << read_file(record);
        ASSERT_TRUE(send_command(tray, kQuit));
        EXPECT_EQ(child.wait_for_exit(), std::optional<DWORD>(0));
        EXPECT_EQ(read_file(record), "http://localhost:0/\n");
    }
    DeleteFileW(record.c_str());
}

// A path from the Linux side (CTest hands those to Wine) as Wine's Z: drive sees it.
std::wstring windows_path(std::wstring path) {
    if (path.starts_with(L"/")) {
        path = L"Z:" + path;
    }
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// --record FILE URL: what the shell runs for "Home" in these tests; appends URL to FILE.
int record(const std::wstring& file, const std::wstring& url) {
    std::ofstream out(file.c_str(), std::ios::binary | std::ios::app);
    out << narrow(url) << '\n';
    return out ? 0 : 1;
}

}  // namespace
}  // namespace oxu::test

int main(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (count == 4 && std::wstring_view(wide[1]) == L"--record") {
        return oxu::test::record(wide[2], wide[3]);
    }
    for (int i = 1; i < count; ++i) {
        const std::wstring_view arg(wide[i]);
        if (arg.starts_with(L"--program=")) {
            oxu::test::program_path = oxu::test::windows_path(std::wstring(arg.substr(10)));
        } else if (arg.starts_with(L"--unready-program=")) {
            oxu::test::unready_program_path = oxu::test::windows_path(std::wstring(arg.substr(18)));
        }
    }
    LocalFree(wide);
    // The program under test listens on loopback only, on a port the system picks.
    SetEnvironmentVariableW(L"OXU_PYREL_ADDRESS", L"127.0.0.1");
    SetEnvironmentVariableW(L"OXU_PYREL_PORT", L"0");
    testing::InitGoogleTest(&argc, argv);
    if (oxu::test::program_path.empty() || oxu::test::unready_program_path.empty()) {
        std::fprintf(stderr,
                     "usage: tray_window_test --program=PATH_OF_oxu_pyrel.exe "
                     "--unready-program=PATH_OF_unready_notification_area.exe\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
