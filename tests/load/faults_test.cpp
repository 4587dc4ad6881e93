// Storage faults under a running program: the database locked by another connection, replaced
// by garbage, the target's folder removed, the target's file system full (Linux), the target
// held open without sharing by another program (Windows). While broken the program answers 500;
// it loses no stored row, and it recovers without a restart.
#include <sqlite3.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
// winsock2.h before windows.h, as Asio requires.
#include <winsock2.h>

#include <windows.h>
#else
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"
#ifndef _WIN32
#include "tests/support/unattended_program.h"
#endif

namespace oxu::test {
namespace {

// The debug-error response: 500, empty body, no Content-Type.
void expect_debug_error(const std::optional<HttpResponse>& response, std::string_view what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, "");
    EXPECT_FALSE(response->header("Content-Type").has_value());
}

void expect_same_rows(const std::vector<StoredRow>& expected, const std::vector<StoredRow>& actual,
                      std::size_t added) {
    ASSERT_EQ(actual.size(), expected.size() + added);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].ip, expected[i].ip);
        EXPECT_EQ(actual[i].settings, expected[i].settings);
    }
}

// The stored JSON text of `location` (a Windows path's backslashes escaped).
std::string json_of(std::string_view location) {
    std::string escaped;
    for (char c : location) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "{\"location\":\"" + escaped + "\"}";
}

// Asks for the page until it answers `status` (the program looks at its database file a few
// times a second); false when it still does not after 10 s.
bool wait_for_page_status(std::uint16_t port, int status) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        if (const auto page = get(port, "/"); page && page->status == status)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        program_.emplace(load_options());
        port_ = program_->wait_for_port().value_or(0);
        ASSERT_NE(port_, 0) << program_->output();
        // A short history to keep safe.
        for (const char* location : {"first", "second"})
            ASSERT_EQ(set_location(port_, location)->status, 200);
    }

    // Uses `target` and checks that the program writes it.
    void use_target(const std::filesystem::path& target) {
        ASSERT_EQ(set_location(port_, utf8_of(target))->status, 200);
        const auto drop = get(port_, "/yo?name=ready");
        ASSERT_TRUE(drop.has_value());
        ASSERT_EQ(drop->status, 200);
        ASSERT_EQ(read_file(target), "ready\n");
    }

    // The three routes that reach the database and the target, all answered normally; one new
    // row, holding `location`.
    void expect_working(const std::filesystem::path& target) {
        const std::string location = utf8_of(target);
        const auto page = get(port_, "/");
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->status, 200);
        const auto post = set_location(port_, location);
        ASSERT_TRUE(post.has_value());
        EXPECT_EQ(post->status, 200);
        const auto drop = get(port_, "/yo?name=recovered");
        ASSERT_TRUE(drop.has_value());
        EXPECT_EQ(drop->status, 200);
        EXPECT_EQ(read_file(target), "recovered\n");
        EXPECT_EQ(stored_rows(*program_).back().settings, json_of(location));
    }

    std::optional<Program> program_;
    std::uint16_t port_ = 0;
    TempFolder folder_;
};

// Another program holds the database locked for 20 s, with a change of its own pending: drops
// and page views go on from the settings the program keeps in memory; only a POST /, which
// stores, waits out the busy timeout and fails. Nothing is lost, and once the lock is gone all
// works again.
TEST_F(Faults, DatabaseLockedByAnotherConnection) {
    const auto target = folder_ / "target.txt";
    use_target(target);
    const std::vector<StoredRow> before = stored_rows(*program_);

    const std::string path = utf8_of(settings_db_file(*program_));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(
        sqlite3_exec(db, "INSERT INTO settings (ip, settings) values ('x', '[\"elsewhere\"]')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    const auto locked = std::chrono::steady_clock::now();
    const auto released = locked + std::chrono::seconds(20);

    // Drops and pages one after the other until the POST's busy timeout still fits in the lock.
    int answered = 0;
    double slowest = 0;
    while (std::chrono::steady_clock::now() < released - std::chrono::seconds(7)) {
        const std::string text = "locked-" + std::to_string(answered);
        const auto asked = std::chrono::steady_clock::now();
        const auto drop = get(port_, "/yo?name=" + text);
        const auto page = get(port_, "/");
        slowest = std::max(slowest, seconds_since(asked));
        ASSERT_TRUE(drop.has_value());
        ASSERT_EQ(drop->status, 200) << "drop " << answered << " while locked\n"
                                     << program_->output();
        EXPECT_EQ(read_file(target), text + "\n");
        ASSERT_TRUE(page.has_value());
        ASSERT_EQ(page->status, 200) << "page " << answered << " while locked";
        EXPECT_NE(page->body.find(text), std::string::npos);
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    report("faults.locked_drops_and_pages_answered", std::to_string(answered));
    report("faults.locked_slowest_drop_and_page_seconds", std::to_string(slowest));
    expect_debug_error(set_location(port_, "while-locked"), "POST / while locked");
    EXPECT_LT(std::chrono::steady_clock::now(), released) << "the lock was meant to outlast all";

    std::this_thread::sleep_until(released);
    EXPECT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    expect_working(target);
    expect_same_rows(before, stored_rows(*program_), 1);
    EXPECT_NE(logged_line(*program_, "database is locked"), "") << program_->output();
}

// A POST / that waits for the locked database holds up no other connection, not even those of
// its own loop: with one loop, the icon and a drop are answered while the POST still waits, and
// the POST is stored once the lock goes.
TEST(FaultsOnOneLoop, APostWaitingForTheDatabaseHoldsUpNoOtherConnection) {
    Program program(load_options({{"OXU_PYREL_WORKERS", "1"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    ASSERT_TRUE(std::filesystem::exists(settings_db_file(program)));  // made before serving
    const TempFolder folder;
    const std::filesystem::path target = folder / "held-up.txt";
    ASSERT_EQ(set_location(*port, utf8_of(target))->status, 200);

    const std::string path = utf8_of(settings_db_file(program));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The program reads the database again right after the change above; wait that out.
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);

    auto post = std::async(std::launch::async, [&] { return set_location(*port, "locked"); });
    // Give the POST's request time to reach its handler; on a machine too slow for that the
    // checks below prove less but cannot fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto icon = get(*port, "/favicon.ico");
    const auto drop = get(*port, "/yo?name=meanwhile");
    const bool post_still_waiting =
        post.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    EXPECT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->status, 200);
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->status, 200);
    EXPECT_EQ(read_file(target), "meanwhile\n");
    EXPECT_TRUE(post_still_waiting) << "the icon and the drop were answered only after the POST";
    const auto answered = post.get();
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->status, 200) << program.output();
    const std::vector<StoredRow> rows = stored_rows(program);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().settings, json_of("locked"));
}

TEST_F(Faults, DatabaseReplacedByGarbageThenRestored) {
    const auto target = folder_ / "target.txt";
    use_target(target);
    const std::vector<StoredRow> before = stored_rows(*program_);

    const auto db = settings_db_file(*program_);
    const auto saved = db.parent_path() / "saved.db";
    const auto garbage = db.parent_path() / "garbage.db";
    std::filesystem::rename(db, saved);
    std::string noise;
    for (int i = 0; i < 4096; ++i)
        noise += static_cast<char>('!' + (i * 7) % 90);
    write_file(garbage, noise);
    std::filesystem::rename(garbage, db);

    // The program notices the other file at its next look at the database.
    ASSERT_TRUE(wait_for_page_status(port_, 500)) << program_->output();
    expect_debug_error(get(port_, "/"), "GET / on garbage");
    expect_debug_error(set_location(port_, "onto-garbage"), "POST / on garbage");
    expect_debug_error(get(port_, "/yo?name=garbage"), "GET /yo on garbage");
    EXPECT_EQ(read_file(db), noise) << "the program must not write over a file it cannot read";
    EXPECT_EQ(read_file(target), "ready\n");
    EXPECT_NE(logged_line(*program_, "file is not a database"), "") << program_->output();

    std::filesystem::rename(saved, db);
    ASSERT_TRUE(wait_for_page_status(port_, 200)) << program_->output();
    expect_working(target);
    expect_same_rows(before, stored_rows(*program_), 1);
}

TEST_F(Faults, TargetFolderRemovedThenRecreated) {
    const auto inner = folder_ / "inner";
    const auto target = inner / "target.txt";
    write_file(target, "");
    use_target(target);
    const std::vector<StoredRow> before = stored_rows(*program_);

    std::filesystem::remove_all(inner);
    expect_debug_error(get(port_, "/yo?name=nowhere"), "GET /yo without its folder");
#ifdef _WIN32
    const char* missing_folder = "(os error 3)";  // ERROR_PATH_NOT_FOUND
#else
    const char* missing_folder = "(os error 2)";  // ENOENT
#endif
    EXPECT_NE(logged_line(*program_, missing_folder), "") << program_->output();
    // The page never fails for its target: it shows why the file cannot be read.
    const auto page = get(port_, "/");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("NOT EXISTING"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(inner)) << "the program must not make folders";
    expect_same_rows(before, stored_rows(*program_), 0);

    std::filesystem::create_directory(inner);
    expect_working(target);
    expect_same_rows(before, stored_rows(*program_), 1);
}

#ifdef _WIN32
// Another program holds the target open and shares nothing (as an editor or a capture program
// may): every drop fails at once with the system's reason in the log, and works again as soon as
// that program lets go. This test process is that other program.
TEST_F(Faults, TargetHeldOpenWithoutSharing) {
    const auto target = folder_ / "target.txt";
    use_target(target);
    const std::vector<StoredRow> before = stored_rows(*program_);

    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    double slowest = 0;
    for (int i = 0; i < 3; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        expect_debug_error(get(port_, "/yo?name=held-" + std::to_string(i)), "GET /yo while held");
        slowest = std::max(slowest, seconds_since(asked));
    }
    report("faults.held_target_drop_answered_within_seconds", std::to_string(slowest));
    const std::string reason = logged_line(*program_, "(os error 32)");  // sharing violation
    report("faults.held_target_logged", reason);
    EXPECT_NE(reason, "") << program_->output();
    // The page never fails for its target either.
    const auto page = get(port_, "/");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    CloseHandle(held);

    EXPECT_EQ(read_file(target), "ready\n") << "a failed drop must not touch the target";
    expect_working(target);
    expect_same_rows(before, stored_rows(*program_), 1);
}

#else
// A tmpfs of its own, unmounted when the test ends; the mount namespace of this process (see
// load_main.cpp) keeps it from everyone else, the program under test included only because it
// is our child.
class TinyFileSystem {
  public:
    explicit TinyFileSystem(const std::filesystem::path& where) : where_(where) {
        std::filesystem::create_directories(where_);
        if (::mount("oxu-load", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k,nr_inodes=32") != 0) {
            error_ = std::strerror(errno);
        }
    }
    ~TinyFileSystem() {
        if (error_.empty())
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    const std::string& error() const { return error_; }

  private:
    std::filesystem::path where_;
    std::string error_;
};

// Fills the file system of `filler` with it, to its last block.
void fill(const std::filesystem::path& filler) {
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 1000 && out; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
    }
    std::error_code ec;
    const auto free_space = std::filesystem::space(filler.parent_path(), ec).available;
    ASSERT_FALSE(ec);
    ASSERT_EQ(free_space, 0u) << "the file system is not full";
}

TEST_F(Faults, TargetOnAFullFileSystem) {
    if (!load_process().private_mounts) {
        GTEST_SKIP() << "no mount namespace of our own for a tmpfs: "
                     << load_process().private_mounts_reason;
    }
    const auto mount_point = folder_ / "tiny";
    TinyFileSystem tiny(mount_point);
    if (!tiny.error().empty())
        GTEST_SKIP() << "mounting a tmpfs failed: " << tiny.error();
    const auto target = mount_point / "target.txt";
    use_target(target);
    const std::vector<StoredRow> before = stored_rows(*program_);

    // Empty the target so that it holds no block, then fill every block there is.
    write_file(target, "");
    const auto filler = mount_point / "filler";
    ASSERT_NO_FATAL_FAILURE(fill(filler));

    expect_debug_error(get(port_, "/yo?name=no-room"), "GET /yo on a full file system");
    EXPECT_NE(logged_line(*program_, "(os error 28)"), "") << program_->output();  // ENOSPC
    const auto page = get(port_, "/");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    expect_same_rows(before, stored_rows(*program_), 0);

    std::filesystem::remove(filler);
    expect_working(target);
    expect_same_rows(before, stored_rows(*program_), 1);
}

// A drop writes its text to a new file first: with no room for it, the target keeps its text
// whole, and the new file does not stay behind.
TEST_F(Faults, AFullFileSystemKeepsTheTargetsText) {
    if (!load_process().private_mounts) {
        GTEST_SKIP() << "no mount namespace of our own for a tmpfs: "
                     << load_process().private_mounts_reason;
    }
    const auto mount_point = folder_ / "tiny";
    TinyFileSystem tiny(mount_point);
    if (!tiny.error().empty())
        GTEST_SKIP() << "mounting a tmpfs failed: " << tiny.error();
    const auto target = mount_point / "target.txt";
    use_target(target);
    const auto filler = mount_point / "filler";
    ASSERT_NO_FATAL_FAILURE(fill(filler));

    expect_debug_error(get(port_, "/yo?name=no-room"), "GET /yo on a full file system");
    EXPECT_NE(logged_line(*program_, "(os error 28)"), "") << program_->output();  // ENOSPC
    EXPECT_EQ(read_file(target), "ready\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mount_point))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "target.txt"}));

    std::filesystem::remove(filler);
    expect_working(target);
}

// A target that a new file cannot replace (a symbolic link, a file with two hard links) is
// written in place, over its old text: with no room for the new text, the old one stays whole.
TEST_F(Faults, AFullFileSystemKeepsTheTextOfATargetWrittenInPlace) {
    if (!load_process().private_mounts) {
        GTEST_SKIP() << "no mount namespace of our own for a tmpfs: "
                     << load_process().private_mounts_reason;
    }
    const auto mount_point = folder_ / "tiny";
    TinyFileSystem tiny(mount_point);
    if (!tiny.error().empty())
        GTEST_SKIP() << "mounting a tmpfs failed: " << tiny.error();
    write_file(mount_point / "real.txt", "");
    std::filesystem::create_symlink("real.txt", mount_point / "link.txt");
    write_file(mount_point / "hard.txt", "");
    std::filesystem::create_hard_link(mount_point / "hard.txt", mount_point / "other.txt");
    // Longer than the block the old text has, so part of it needs a block of its own.
    const std::string long_text(6000, 'n');
    const auto filler = mount_point / "filler";

    for (const char* name : {"link.txt", "hard.txt"}) {
        SCOPED_TRACE(name);
        const auto target = mount_point / name;
        use_target(target);
        ASSERT_NO_FATAL_FAILURE(fill(filler));
        expect_debug_error(get(port_, "/yo?name=" + long_text), "GET /yo on a full file system");
        EXPECT_EQ(read_file(target), "ready\n");
        std::filesystem::remove(filler);
        const auto drop = get(port_, "/yo?name=" + long_text);
        ASSERT_TRUE(drop.has_value());
        EXPECT_EQ(drop->status, 200);
        EXPECT_EQ(read_file(target), long_text + "\n");
    }
    EXPECT_EQ(read_file(mount_point / "real.txt"), long_text + "\n");
    EXPECT_EQ(read_file(mount_point / "other.txt"), long_text + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(mount_point / "link.txt"));
    EXPECT_NE(logged_line(*program_, "(os error 28)"), "") << program_->output();  // ENOSPC
}

// The log file on a full file system: the lines that do not fit wait in the program, nothing of
// them is left half-written, and once there is room again the log carries on, the waiting
// lines first. Requests are answered throughout.
TEST(FaultsOfTheLog, ALogFileOnAFullFileSystemWaitsAndCarriesOnOnceThereIsRoom) {
    if (!load_process().private_mounts) {
        GTEST_SKIP() << "no mount namespace of our own for a tmpfs: "
                     << load_process().private_mounts_reason;
    }
    const TempFolder folder;
    const auto mount_point = folder / "tiny";
    TinyFileSystem tiny(mount_point);
    if (!tiny.error().empty())
        GTEST_SKIP() << "mounting a tmpfs failed: " << tiny.error();
    const auto log = mount_point / "oxu_pyrel.log";
    const std::uint16_t port = PortHolder().port();
    // On `port`, since nobody can read the launch line.
    UnattendedProgram program(load_options({{"OXU_PYREL_PORT", std::to_string(port)},
                                            {"OXU_PYREL_LOG", "normal"},
                                            {"OXU_PYREL_LOG_FILE", log.string()}})
                                  .env);
    ASSERT_NE(wait_for_text(log, "Serving at ").find("Serving at "), std::string::npos)
        << read_file(log);

    const auto filler = mount_point / "filler";
    ASSERT_NO_FATAL_FAILURE(fill(filler));
    const std::string before = read_file(log);

    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        // Longer than a page of the file system, so that no line fits the log's last page.
        paths.push_back("/no-room-" + std::to_string(i) + "-" + std::string(5000, 'n'));
        const auto answer = get(port, paths.back());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, 404);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the writer's first tries
    const std::string while_full = read_file(log);
    EXPECT_TRUE(while_full.empty() || while_full.back() == '\n') << "half a line was left";
    for (const std::string& path : paths)
        EXPECT_EQ(while_full.find(path), std::string::npos) << "written to a full disk?";

    std::filesystem::remove(filler);
    paths.push_back("/room-again");
    ASSERT_EQ(get(port, paths.back())->status, 404);
    const std::string after = wait_for_text(log, "\"GET /room-again\" 404");
    ASSERT_NE(after.find("/room-again"), std::string::npos) << "the log did not carry on";
    std::size_t at = before.size();
    for (const std::string& path : paths) {
        const std::size_t found = after.find("\"GET " + path + "\" 404\n", at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << path.substr(0, 12);
        if (found != std::string::npos)
            at = found;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = after.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = after.substr(start, end - start);
        EXPECT_TRUE(line.size() > 30 && line[4] == '-' && line[10] == 'T') << "torn: " << line;
    }
    EXPECT_EQ(start, after.size()) << "the log ends inside a line";
}

#endif

}  // namespace
}  // namespace oxu::test
