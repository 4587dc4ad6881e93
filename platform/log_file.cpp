#include "platform/log_file.h"

#include <mutex>
#include <optional>

#include "platform/local_time.h"
#include "platform/log_file_handle.h"
#include "platform/paths.h"

namespace oxu {

struct LogFile::State {
    std::filesystem::path path;
    std::filesystem::path aside;
    std::uint64_t rotation_size;
    std::mutex mutex;  // one line at a time from this object; guards the two below
    std::optional<LogFileHandle> file;
    std::chrono::steady_clock::time_point next_rotation{};  // after a rotation failed

    // The open file, opened (and its folder made) when there is none.
    LogFileHandle* current() {
        if (file)
            return &*file;
        if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
            if (!create_folders(folder))
                return nullptr;
        }
        Result<LogFileHandle> opened = LogFileHandle::open(path);
        if (!opened)
            return nullptr;
        file.emplace(std::move(*opened));
        return &*file;
    }

    void rotate_when_full() {
        // The size the file system reports covers every writer's lines, this program's own
        // other handles and other processes' alike.
        const auto size = file->size();
        if (!size || *size < rotation_size)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_rotation)
            return;
        const Result<bool> set_aside = file->set_aside_if_current(path, aside);
        if (!set_aside) {
            next_rotation = now + kRotationRetryWait;
            return;
        }
        // Set aside, or no longer the file at the path: either way the next line opens the one
        // that is there now.
        file.reset();
    }
};

LogFile::LogFile(std::filesystem::path path, std::uint64_t rotation_size)
    : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
    state_->aside = state_->path;
    state_->aside += ".1";
    state_->rotation_size = rotation_size;
}

LogFile::~LogFile() = default;

bool LogFile::append(std::string_view text) noexcept {
    if (text.empty())
        return true;
    try {
        const std::string entry = stamp_lines(rfc3339_local_now(), text);
        const std::lock_guard lock(state_->mutex);
        // The path may name another file by now (another process set this one aside, somebody
        // removed it): the lines then go to the one there, opened afresh, never to a file
        // that lost its name. Once more only: a file that loses its name again at once waits
        // for the caller's next try.
        Result<bool> appended = false;
        for (int tries = 0; tries < 2 && appended && !*appended; ++tries) {
            if (tries > 0)
                state_->file.reset();
            LogFileHandle* file = state_->current();
            if (!file)
                return false;
            appended = file->append(entry, state_->path);
        }
        if (!appended || !*appended) {
            // The next try opens the file at the path again, which may be another by then.
            state_->file.reset();
            return false;
        }
        state_->rotate_when_full();
        return true;
    } catch (...) {
        return true;  // out of memory: the line is lost, nothing else is
    }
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
