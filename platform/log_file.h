// A file that whole lines are appended to, kept to a bounded size: where a program without a
// console leaves what it would have printed.
#pragma once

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

    // Names the file; nothing is created or opened before the first line.
    explicit LogFile(std::filesystem::path path, std::uint64_t rotation_size = kRotationSize);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends each line of `text` (split at line feeds; a last line without one counts too),
    // prefixed with the local time (RFC 3339 with milliseconds) and a space, as one write to
    // the end of the file: lines of concurrent callers, and of other programs appending to the
    // same file, never mix. The first line creates the file's folder and the file. Once the
    // file has reached the rotation size it is renamed to "<name>.1", replacing an older one,
    // and the next line starts a new file.
    //
    // Never fails: the first failure to create, open, write or rename gives the file up, and
    // this line and every later one are dropped quietly. A caller waits at most for the lines
    // of this process being appended before its own, the first open and a rotation.
    void append(std::string_view text) noexcept;

    // True once a failure has given the file up.
    bool given_up() const;

    const std::filesystem::path& path() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The lines of `text`, each prefixed with `stamp` and a space and ended with a line feed.
std::string stamp_lines(std::string_view stamp, std::string_view text);

}  // namespace oxu
