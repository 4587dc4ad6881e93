#include "web/routes/icon.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "assets/icon_image.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "web/http/log.h"

namespace oxu::web {

namespace {

// The open file as a response body. With a known size it never yields more than that many
// bytes, so a file that grows while it is sent cannot overrun the announced Content-Length.
class FileBodyStream final : public BodyStream {
  public:
    explicit FileBodyStream(File file) : file_(std::move(file)), size_(file_.size()) {}

    std::optional<std::uint64_t> size() const override { return size_; }

    const File* file() const override { return sent_ == 0 ? &file_ : nullptr; }

    Result<std::size_t> read(std::span<char> buffer) override {
        if (size_) {
            const std::uint64_t left = *size_ - sent_;
            if (left == 0)
                return 0;
            if (buffer.size() > left)
                buffer = buffer.first(static_cast<std::size_t>(left));
        }
        Result<std::size_t> count = file_.read_some(buffer);
        if (count)
            sent_ += *count;
        return count;
    }

  private:
    File file_;
    std::optional<std::uint64_t> size_;
    std::uint64_t sent_ = 0;
};

}  // namespace

Outcome serve_icon_file(const std::filesystem::path& path, Log& log) {
    // The temporary folder may be shared with other users (Linux): a link, or a file someone
    // else put there, is answered as a missing file.
    Result<File> file = open_file(path, OpenMode::read_own);
    if (!file) {
        log.warning("The icon route produced no response: cannot open '" + path.string() +
                    "': " + file.error().message);
        return Failure{404};
    }
    Response response;
    response.content_type = "image/x-icon";
    response.stream = std::make_unique<FileBodyStream>(std::move(*file));
    return response;
}

Outcome handle_icon(const RequestView&, Log& log) {
    return serve_icon_file(temp_folder() / kIconFileName, log);
}

}  // namespace oxu::web
