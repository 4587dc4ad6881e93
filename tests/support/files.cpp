/*
 * Creates the files and folders the tests need and puts their permissions back afterwards. The two
 * guard classes work alike: take the write permissions away, probe whether writing still works,
 * set the immutable flag if it does, and probe again for the result the test can ask about. Their
 * destructors undo this in reverse order, and like TempFolder's they ignore errors, since cleaning
 * up must not throw.
 */
#include "tests/support/files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace oxu::test {
namespace {

// Asks by opening, because mode bits say nothing about a user they do not stop. Append mode leaves
// existing bytes alone, but a missing file is created.
bool writable(const std::filesystem::path& path) {
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    return probe.is_open();
}

}  // namespace

#if defined(__linux__)
bool set_immutable(const std::filesystem::path& path, bool on) {
    // Reading and setting the flags needs no write access to the file, so this also opens one
    // whose write permission is gone. O_NONBLOCK keeps the open from waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;  // the kernel reads and writes an int, whatever the ioctl's name says
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only the one bit changes; the file's other flags are written back as they were read.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
#else
bool set_immutable(const std::filesystem::path&, bool) {
    return false;
}
#endif

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // Bounded: a clash with an existing name is already unlikely on the first try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter separates folders made within one process, even at the same clock value; the
        // time makes a clash between processes unlikely. create_directory() returns false for a
        // folder that already exists, which leads to the next name.
        path_ = base / ("oxu_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        if (std::filesystem::create_directory(path_))
            return;
    }
    throw std::runtime_error("no fresh test folder under " + base.string());
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // remove_all() cannot empty a folder its owner may not read, write and enter.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

ReadOnlyFile::ReadOnlyFile(std::filesystem::path path, std::string_view bytes)
    : path_(std::move(path)) {
    write_file(path_, bytes);
    std::filesystem::permissions(path_,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // The flag is tried only when the modes did not stop this process. immutable_ records whether
    // it was really set, so the destructor clears only what was set here.
    if (writable(path_))
        immutable_ = set_immutable(path_, true);
    read_only_ = !writable(path_);
}

ReadOnlyFile::~ReadOnlyFile() {
    // The flag has to go first: the kernel refuses mode changes on an immutable file.
    if (immutable_)
        set_immutable(path_, false);
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
}

namespace {

bool can_create_in(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / "probe";
    const bool created = writable(probe);
    std::error_code ignored;
    // The probe must be gone before the folder is made immutable, since no entry can be removed
    // from it after that.
    std::filesystem::remove(probe, ignored);
    return created;
}

}  // namespace

UnwritableFolder::UnwritableFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    std::filesystem::permissions(path_,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    if (can_create_in(path_))
        immutable_ = set_immutable(path_, true);
    // Probed afresh, so the result reflects what the process can do and not which steps succeeded.
    unwritable_ = !can_create_in(path_);
}

UnwritableFolder::~UnwritableFolder() {
    if (immutable_)
        set_immutable(path_, false);
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields its end at once, hence the empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string utf8_of(const std::filesystem::path& path) {
    // u8string() gives char8_t units, which are copied one by one into plain char; the bytes stay
    // the same.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace oxu::test
