// The installer's own actions (packaging/oxu_pyrel.wxs), a DLL stored in the package:
//
//   CloseRunningCopy   before files are replaced or removed: asks each oxu_pyrel started from the
//                      install folder ([INSTALLDIR]oxu_pyrel.exe) to close, through its tray
//                      window (WM_CLOSE, which the program answers with its goodbye), and waits
//                      until those processes have ended, at most kCloseBoundMs. Copies started
//                      from elsewhere (a zip) are left alone. Sets the property
//                      ClosedRunningCopy to 1 when it asked one to close.
//   StartInstalledCopy starts [INSTALLDIR]oxu_pyrel.exe in the install folder (as the Start
//                      menu shortcut does) without waiting for it.
//
// Both always answer success: a program that could not be closed or started is no reason to
// undo an install. What they did goes to the installer's log (msiexec /l*v).
#include <windows.h>
// windows.h first: the installer's headers need its types.
#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace {

// How long the installer waits for the program's goodbye: it answers the requests under way for
// up to two seconds and writes its last lines for up to two more.
constexpr DWORD kCloseBoundMs = 15000;

constexpr wchar_t kProgramName[] = L"oxu_pyrel.exe";

std::wstring property(MSIHANDLE install, const wchar_t* name) {
    wchar_t empty[1] = L"";
    DWORD size = 0;
    if (MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) {
        return {};
    }
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    value.resize(size);
    return value;
}

// One line in the installer's log.
void log_line(MSIHANDLE install, const std::wstring& text) {
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, text.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

std::wstring install_folder(MSIHANDLE install) {
    std::wstring folder = property(install, L"INSTALLDIR");
    if (!folder.empty() && folder.back() != L'\\') {
        folder.push_back(L'\\');
    }
    return folder;
}

// The full path of the program file of `process`, or nothing.
std::wstring image_of(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
        return {};
    }
    path.resize(size);
    return path;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

struct Copy {
    HWND window;
    HANDLE process;
};

struct Search {
    std::wstring program;
    std::vector<Copy> found;
};

BOOL CALLBACK match_window(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<Search*>(param);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    const std::wstring tray_class(oxu::kTrayWindowClass.begin(), oxu::kTrayWindowClass.end());
    if (tray_class != name) {
        return TRUE;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!process) {
        return TRUE;
    }
    if (same_path(image_of(process), search.program)) {
        search.found.push_back({window, process});
    } else {
        CloseHandle(process);
    }
    return TRUE;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CloseRunningCopy(MSIHANDLE install) {
    const std::wstring folder = install_folder(install);
    if (folder.empty()) {
        log_line(install, L"CloseRunningCopy: no install folder");
        return ERROR_SUCCESS;
    }
    Search search{folder + kProgramName, {}};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    if (search.found.empty()) {
        log_line(install, L"CloseRunningCopy: no copy of " + search.program + L" runs");
        return ERROR_SUCCESS;
    }
    MsiSetPropertyW(install, L"ClosedRunningCopy", L"1");
    std::vector<HANDLE> processes;
    for (const Copy& copy : search.found) {
        PostMessageW(copy.window, WM_CLOSE, 0, 0);
        processes.push_back(copy.process);
    }
    const ULONGLONG asked = GetTickCount64();
    // At most MAXIMUM_WAIT_OBJECTS at once; more copies of one program than that do not run.
    const DWORD waited = WaitForMultipleObjects(
        static_cast<DWORD>(std::min<std::size_t>(processes.size(), MAXIMUM_WAIT_OBJECTS)),
        processes.data(), TRUE, kCloseBoundMs);
    const ULONGLONG took = GetTickCount64() - asked;
    log_line(install, L"CloseRunningCopy: asked " + std::to_wstring(processes.size()) + L" cop" +
                          (processes.size() == 1 ? L"y" : L"ies") + L" of " + search.program +
                          L" to close; " +
                          (waited == WAIT_TIMEOUT ? L"still running after " : L"ended after ") +
                          std::to_wstring(took) + L" ms");
    for (const HANDLE process : processes) {
        CloseHandle(process);
    }
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall StartInstalledCopy(MSIHANDLE install) {
    const std::wstring folder = install_folder(install);
    std::wstring command = L"\"" + folder + kProgramName + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Out of the installer's job, when it has one, so that the program outlives the install.
    BOOL ok =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB,
                       nullptr, folder.c_str(), &startup, &started);
    if (!ok && GetLastError() == ERROR_ACCESS_DENIED) {
        ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &started);
    }
    if (!ok) {
        log_line(install, L"StartInstalledCopy: cannot start " + command + L" (error " +
                              std::to_wstring(GetLastError()) + L")");
        return ERROR_SUCCESS;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    log_line(install, L"StartInstalledCopy: started " + command);
    return ERROR_SUCCESS;
}
