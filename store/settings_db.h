// The settings database: its file under the user's profile folder, its schema, its connections.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/error.h"
#include "store/sqlite_error.h"

struct sqlite3;

namespace oxu {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
// (docs/compatibility.md).
inline constexpr int kSettingsDbOpenFlags = 0x8046;

// SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX: for looking without touching.
// SQLite then creates no file and writes nothing, not even a journal.
inline constexpr int kSettingsDbReadOnlyFlags = 0x8041;

// How long a statement waits for a lock held by another connection before it fails.
inline constexpr int kSettingsDbBusyTimeoutMs = 5000;

// The table of the settings history, created at start-up when missing. Its text is stored in
// every database made and read back by other tools as it is (docs/compatibility.md).
inline constexpr std::string_view kSettingsSchema =
    "create table if not exists 'settings' (\n"
    "        'id' integer primary key,\n"
    "        'ip' text not null,\n"
    "        'settings' text not null,\n"
    "        'ts' timestamp default (datetime('now', 'localtime'))\n"
    "    );";

// An open SQLite connection, closed when the owner goes away. One per operation, used by
// the thread that opened it only.
class Connection {
  public:
    // Takes ownership of `db` (which may be null).
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_;
};

// The program's settings folder under a profile folder: "<profile>/oxu". Creates nothing.
std::filesystem::path settings_folder_in(const std::filesystem::path& profile);

// "<profile>/oxu/oxu_pyrel.db". Creates nothing.
std::filesystem::path settings_db_file_in(const std::filesystem::path& profile);

// "<profile>/oxu/oxu_pyrel.db". Creates the folder "oxu" (and parents) every time. A missing
// profile folder is a fatal error of the calling thread; a folder that cannot be made is an error.
Result<std::filesystem::path> settings_db_path();

// The same under the given profile folder: creates "<profile>/oxu" and returns the file's path.
Result<std::filesystem::path> settings_db_path_in(const std::filesystem::path& profile);

// Opens (creating when missing) with read-write, create, URI and no-mutex flags, or with `flags`
// when given, extended result codes and a 5000 ms busy timeout. A half-opened handle is closed
// on failure. A path that is not valid Unicode or holds a NUL character fails before SQLite is
// asked.
std::expected<Connection, SqliteError> open_sqlite_connection(const std::filesystem::path& path,
                                                              int flags = kSettingsDbOpenFlags);

// open_sqlite_connection with its failure as a store error.
Result<Connection> open_settings_db(const std::filesystem::path& path);

// Makes sure folder, file and tables (settings and targets) exist. Every failure is a fatal error
// of the calling thread.
void prepare_settings_db();

// Makes sure the database at `path` exists and holds both tables. When it cannot be opened, the
// failure's debug description goes to standard output and the fatal error says "failure;";
// other failures are fatal errors holding their debug description.
void prepare_settings_db_at(const std::filesystem::path& path);

}  // namespace oxu
