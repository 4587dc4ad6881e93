// A file that whole lines are appended to, kept to a bounded size: where a program without a
// console leaves what it would have printed. Several processes may log to one file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace oxu {

class LogFile {
  public:
    // Size at which the file is set aside as "<name>.1": with that one, at most about twice
    // this stays on disk.
    static constexpr std::uint64_t kRotationSize = std::uint64_t{1} << 20;
    // How long a rotation that failed waits before it is tried again (meanwhile the file
    // grows past the rotation size).
    static constexpr std::chrono::seconds kRotationRetryWait{1};

    // Names the file; nothing is created or opened before the first line.
    explicit LogFile(std::filesystem::path path, std::uint64_t rotation_size = kRotationSize);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends each line of `text` (split at line feeds; a last line without one counts too),
    // prefixed with the local time (RFC 3339 with milliseconds) and a space, as one write to
    // the end of the file under a lock that other processes logging to the same file take too:
    // lines of concurrent callers and of those processes never mix. The first line creates the
    // file's folder and the file.
    //
    // Every append first looks whether the log path still names the file this object holds
    // open (one stat, or on Windows the file's id): when it names another (a process set this
    // one aside) or nothing (somebody removed it), the lines go to the file at the path, opened
    // afresh. Once the file has reached the rotation size it is renamed to "<name>.1", replacing
    // an older one, and the next line starts a new file; but only while the log path still
    // names the file this object writes to. A rotation that fails (on Windows, a reader holds the
    // file without delete sharing) is tried again after kRotationRetryWait, and the lines go on to
    // the current file.
    //
    // False when the lines could not be written now (the folder or file cannot be made or
    // opened, the write failed): nothing of them is left in the file, the file is let go of,
    // and the next call opens the one at the path afresh, so the caller may hand the same text
    // over again later. True when written (or lost for want of memory). Blocks while another
    // caller or process holds the file's lock.
    bool append(std::string_view text) noexcept;

    const std::filesystem::path& path() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The lines of `text`, each prefixed with `stamp` and a space and ended with a line feed.
std::string stamp_lines(std::string_view stamp, std::string_view text);

}  // namespace oxu
