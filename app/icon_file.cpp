#include "app/icon_file.h"

#include <string_view>

#include "assets/icon_image.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace oxu::app {

std::filesystem::path icon_file_path() {
    return temp_folder() / kIconFileName;
}

Status write_icon_file_if_missing(const std::filesystem::path& path,
                                  std::span<const unsigned char> image) {
    if (path_exists(path)) {
        return {};
    }
    auto file = open_file(path, OpenMode::write_keep);
    if (!file) {
        return std::unexpected(file.error());
    }
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    if (auto written = file->write_all(bytes); !written) {
        return written;
    }
    return file->close();
}

}  // namespace oxu::app
