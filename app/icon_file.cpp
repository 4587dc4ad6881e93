#include "app/icon_file.h"

#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "assets/icon_image.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace oxu::app {

namespace {

Status write_all_and_close(File file, std::string_view bytes) {
    if (auto written = file.write_all(bytes); !written)
        return written;
    return file.close();
}

// The image in a new file beside `path`, then renamed over what is there. The new file's name
// is drawn at random, and it is created only where nothing (a planted link) is there.
bool replace_foreign_entry(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path fresh = path;
    fresh += "." + std::to_string(std::random_device{}()) + ".new";
    auto file = open_file(fresh, OpenMode::write_new);
    if (!file)
        return false;
    std::error_code ignored;
    if (!write_all_and_close(std::move(*file), bytes) || !replace_file(fresh, path)) {
        std::filesystem::remove(fresh, ignored);
        return false;
    }
    return true;
}

}  // namespace

std::filesystem::path icon_file_path() {
    return temp_folder() / kIconFileName;
}

Result<bool> write_icon_file_if_missing(const std::filesystem::path& path,
                                        std::span<const unsigned char> image) {
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    switch (entry_owner(path)) {
        case EntryOwner::this_user:
            return true;
        case EntryOwner::other_user:
            return replace_foreign_entry(path, bytes);
        case EntryOwner::none:
            break;
    }
    auto file = open_file(path, OpenMode::write_new);
    if (!file) {
        // Something appeared meanwhile: it decides, as if it had been there first.
        const EntryOwner now = entry_owner(path);
        if (now == EntryOwner::none)
            return std::unexpected(file.error());
        return now == EntryOwner::this_user;
    }
    if (Status written = write_all_and_close(std::move(*file), bytes); !written)
        return std::unexpected(written.error());
    return true;
}

}  // namespace oxu::app
