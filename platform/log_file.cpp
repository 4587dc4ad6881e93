#include "platform/log_file.h"

#include <mutex>

#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace oxu {

struct LogFile::State {
    std::filesystem::path path;
    std::uint64_t rotation_size;
    std::mutex mutex;  // guards the two below, never held while a line is written
    // One line at a time from this process: Wine does not keep concurrent appends through one
    // handle whole, and a file is renamed only while nobody here holds it open (Windows will
    // not replace an open file). Other programs' lines are kept apart by the append mode.
    std::mutex write_mutex;
    // Shared with the callers writing through it, so that a rotation can set it aside while
    // their writes finish (into the renamed file).
    std::shared_ptr<File> file;
    bool given_up = false;

    std::shared_ptr<File> current() {
        const std::lock_guard lock(mutex);
        if (given_up || file)
            return file;
        if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
            if (!create_folders(folder)) {
                given_up = true;
                return nullptr;
            }
        }
        Result<File> opened = open_file(path, OpenMode::append);
        if (!opened) {
            given_up = true;
            return nullptr;
        }
        file = std::make_shared<File>(std::move(*opened));
        return file;
    }

    void give_up() {
        const std::lock_guard lock(mutex);
        given_up = true;
        file.reset();
    }

    // Sets `full` aside as "<name>.1" unless another caller already has.
    void rotate(std::shared_ptr<File> full) {
        const std::lock_guard lock(mutex);
        if (file != full)
            return;
        // Closed before the rename: the last holder of the handle is here.
        file.reset();
        full.reset();
        std::filesystem::path aside = path;
        aside += ".1";
        if (!replace_file(path, aside))
            given_up = true;
    }
};

LogFile::LogFile(std::filesystem::path path, std::uint64_t rotation_size)
    : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
    state_->rotation_size = rotation_size;
}

LogFile::~LogFile() = default;

void LogFile::append(std::string_view text) noexcept {
    if (text.empty())
        return;
    try {
        const std::string entry = stamp_lines(rfc3339_local_now(), text);
        const std::lock_guard writing(state_->write_mutex);
        std::shared_ptr<File> file = state_->current();
        if (!file)
            return;
        if (!file->write_all(entry)) {
            state_->give_up();
            return;
        }
        // The size the file system reports covers every writer's lines, this program's own
        // other handles and other programs' alike.
        if (const auto size = file->size(); size && *size >= state_->rotation_size) {
            state_->rotate(std::move(file));
        }
    } catch (...) {
        // Out of memory: the line is lost, nothing else is.
    }
}

bool LogFile::given_up() const {
    const std::lock_guard lock(state_->mutex);
    return state_->given_up;
}

const std::filesystem::path& LogFile::path() const {
    return state_->path;
}

std::string stamp_lines(std::string_view stamp, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2 * (stamp.size() + 2));
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        out.append(stamp).push_back(' ');
        out.append(line).push_back('\n');
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

}  // namespace oxu
