#include <windows.h>
// windows.h first: the shell headers rely on its definitions.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace oxu {
namespace {

// The text SHGetKnownFolderPath hands out, released with CoTaskMemFree.
class KnownFolderText {
  public:
    KnownFolderText() = default;
    KnownFolderText(const KnownFolderText&) = delete;
    KnownFolderText& operator=(const KnownFolderText&) = delete;
    ~KnownFolderText() { CoTaskMemFree(text_); }
    PWSTR* out() { return &text_; }
    PCWSTR get() const { return text_; }

  private:
    PWSTR text_ = nullptr;
};

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Result<std::filesystem::path> profile_folder() {
    KnownFolderText folder;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, folder.out());
    if (FAILED(result) || folder.get() == nullptr)
        return std::unexpected(os_error(result));
    return std::filesystem::path(std::wstring(folder.get()));
}

std::filesystem::path temp_folder() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            break;
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(length + 1);  // too small: `length` is the size needed
    }
    // The system always has a temporary folder; this only keeps the function total.
    return std::filesystem::path(L"C:\\Windows\\Temp");
}

Status create_folders(const std::filesystem::path& folder) {
    if (folder.native().find(L'\0') != std::wstring::npos)
        return fail("path contains NUL byte(s)");
    // The usual case, on every request: the folder is there. One look instead of a failed
    // attempt at every level.
    if (is_folder(folder))
        return {};
    std::vector<std::filesystem::path> levels;  // the folder and its parents, innermost first
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        levels.push_back(at);
        if (at == at.parent_path())
            break;
    }
    // Outermost first. A parent that cannot be made is passed over: either it is a folder
    // already (a drive root, say) or the next level fails and tells why.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        if (CreateDirectoryW(level->c_str(), nullptr))
            continue;
        const DWORD code = GetLastError();
        if (level != levels.rend() - 1)
            continue;
        if (code == ERROR_ALREADY_EXISTS && is_folder(*level))
            break;
        return std::unexpected(os_error(static_cast<int>(code)));
    }
    return {};
}

Result<std::filesystem::path> path_from_utf8(std::string_view text) {
    const std::optional<std::u16string> wide = utf8_to_utf16(text);
    if (!wide)
        return fail("path is not valid UTF-8");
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
