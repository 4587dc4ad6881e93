/*
 * Asks the shell and the system for the user's folders, and wraps the attribute and directory
 * calls that create_folders is built on. Native paths are UTF-16 here, so both conversions go
 * through the checked UTF-8 helpers and fail on ill-formed text.
 */
#include <windows.h>
// windows.h first: the shell headers rely on its definitions.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/folder_calls.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace oxu {
namespace {

// The text SHGetKnownFolderPath hands out, released with CoTaskMemFree.
class KnownFolderText {
  public:
    KnownFolderText() = default;
    // A copy would free the same text twice.
    KnownFolderText(const KnownFolderText&) = delete;
    KnownFolderText& operator=(const KnownFolderText&) = delete;
    // CoTaskMemFree ignores null, so an object that was never filled needs no check.
    ~KnownFolderText() { CoTaskMemFree(text_); }
    PWSTR* out() { return &text_; }
    PCWSTR get() const { return text_; }

  private:
    PWSTR text_ = nullptr;
};

}  // namespace

Result<std::filesystem::path> profile_folder() {
    KnownFolderText folder;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, folder.out());
    // The HRESULT itself carries the failure, so it goes to os_error rather than the thread's last
    // error.
    if (FAILED(result) || folder.get() == nullptr)
        return std::unexpected(os_error(result));
    return std::filesystem::path(std::wstring(folder.get()));
}

std::filesystem::path temp_folder() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    // The variables behind the path can change between two calls, so a size just reported may be
    // too small again; the count bounds the retries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            break;
        // On success the length leaves out the terminating zero, so it is below the buffer size.
        // With 261 units and a result of 300, the buffer grows to 301 and the call is repeated.
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(length + 1);  // too small: `length` is the size needed
    }
    // The system always has a temporary folder; this only keeps the function total.
    return std::filesystem::path(L"C:\\Windows\\Temp");
}

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled
    // out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int make_folder(const std::filesystem::path& path) {
    return CreateDirectoryW(path.c_str(), nullptr) ? 0 : static_cast<int>(GetLastError());
}

Result<std::filesystem::path> path_from_utf8(std::string_view text) {
    const std::optional<std::u16string> wide = utf8_to_utf16(text);
    if (!wide)
        return fail("path is not valid UTF-8");
    // wchar_t is 16 bits wide on Windows, so the units carry over one to one.
    return std::filesystem::path(std::wstring(wide->begin(), wide->end()));
}

Result<std::string> path_to_utf8(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    std::optional<std::string> text = utf16_to_utf8(std::u16string(native.begin(), native.end()));
    if (!text)
        return fail("path is not valid Unicode");
    return std::move(*text);
}

}  // namespace oxu
