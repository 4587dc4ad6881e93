// The settings database: its file under the user's profile folder, its schema, its connections.
#pragma once

#include <filesystem>

#include "platform/error.h"

struct sqlite3;

namespace oxu {

// An open SQLite connection, closed when the owner goes away. One per operation, used by
// the thread that opened it only.
class Connection {
public:
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* get() const { return db_; }

    // SQLite's message for the connection's latest failure.
    Error last_error() const;

private:
    friend Result<Connection> open_settings_db(const std::filesystem::path& path);
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    sqlite3* db_;
};

// "<profile>/oxu/oxu_pyrel.db". Creates the folder "oxu" (and parents) every time. A missing
// profile folder is a fatal error of the calling thread; a folder that cannot be made is an error.
Result<std::filesystem::path> settings_db_path();

// Opens (creating when missing) with read-write, create, URI and no-mutex flags, extended result
// codes and a 5000 ms busy timeout. A half-opened handle is closed on failure.
Result<Connection> open_settings_db(const std::filesystem::path& path);

// Makes sure folder, file and table exist. Every failure is a fatal error of the calling thread.
void prepare_settings_db();

}  // namespace oxu
