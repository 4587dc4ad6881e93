// Files and folders as the tests make and read them: a throw-away folder, whole-file reads and
// writes, and the UTF-8 text of a path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace oxu::test {

// A fresh, empty folder under the system's temporary folder, removed with everything in it when
// the owner goes away (its own permissions restored first, for tests that take them away).
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

// A file holding the given bytes that no process of this user can change while the owner
// lives: its write permissions are taken away and, for a user whom modes do not stop (root),
// the file system's immutable flag is set where it has one. Both are given back when the owner
// goes away, so that the folder holding the file can be removed.
class ReadOnlyFile {
  public:
    // Throws std::runtime_error when the file cannot be written in the first place.
    ReadOnlyFile(std::filesystem::path path, std::string_view bytes);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // False when this process can still write the file (root, on a file system without an
    // immutable flag): a test that needs it skips.
    bool read_only() const { return read_only_; }

  private:
    std::filesystem::path path_;
    bool immutable_ = false;
    bool read_only_ = false;
};

// A folder (made when missing) in which no process of this user can create a file while the owner
// lives, though the files in it can still be written: its write permissions are taken away and,
// for a user whom modes do not stop (root), the file system's immutable flag is set where it
// has one. Both are given back when the owner goes away.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(std::filesystem::path path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // False when this process can still create a file there (Windows, or root on a file system
    // without an immutable flag): a test that needs it skips.
    bool unwritable() const { return unwritable_; }

  private:
    std::filesystem::path path_;
    bool immutable_ = false;
    bool unwritable_ = false;
};

// Sets or clears the file system's immutable flag on a file or folder, which stops root too.
// False where the file system has no such flag or the process may not set it (always on
// Windows).
bool set_immutable(const std::filesystem::path& path, bool on);

// The whole content of `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the content of `path` with `bytes`, creating its folder; throws std::runtime_error
// when that fails.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The UTF-8 text of a path, as a location is stored.
std::string utf8_of(const std::filesystem::path& path);

}  // namespace oxu::test
