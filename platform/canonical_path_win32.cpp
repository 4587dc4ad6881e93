/*
 * Opens the entry at the path and derives its name from the open handle, which a small owner class
 * closes on every way out.
 */
#include <windows.h>

#include <string>

#include "platform/canonical_path.h"
#include "platform/final_path_win32.h"
#include "platform/os_error.h"

namespace oxu {
namespace {

// Sole owner of one handle; copying is deleted because a second owner would close it twice.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; then there is nothing to
        // close.
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

}  // namespace

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    if (path.native().find(L'\0') != std::wstring::npos) {
        return fail("path contains NUL byte(s)");
    }
    // No access rights asked, only the name; backup semantics let folders be opened too.
    const Handle entry(CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (entry.get() == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_os_error());
    }
    // The result is built before entry is destroyed, so the handle stays open throughout this
    // call.
    return final_path_of(entry.get());
}

}  // namespace oxu
