#include "store/settings_db.h"

#include <sqlite3.h>

#include <cstdio>
#include <utility>

#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "store/target_history.h"

namespace oxu {

static_assert((SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
               SQLITE_OPEN_NOMUTEX) == kSettingsDbOpenFlags);
static_assert((SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX) ==
              kSettingsDbReadOnlyFlags);

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// close_v2: should a statement still be open, the handle goes once it is finalised.
Connection::~Connection() {
    sqlite3_close_v2(db_);
}

std::filesystem::path settings_folder_in(const std::filesystem::path& profile) {
    return profile / "oxu";
}

std::filesystem::path settings_db_file_in(const std::filesystem::path& profile) {
    return settings_folder_in(profile) / "oxu_pyrel.db";
}

Result<std::filesystem::path> settings_db_path_in(const std::filesystem::path& profile) {
    if (Status made = create_folders(settings_folder_in(profile)); !made)
        return std::unexpected(made.error());
    return settings_db_file_in(profile);
}

Result<std::filesystem::path> settings_db_path() {
    const Result<std::filesystem::path> profile = profile_folder();
    if (!profile)
        fatal("the user's profile folder is unknown: " + profile.error().message);
    return settings_db_path_in(*profile);
}

namespace {

// With memory statistics on, every SQLite allocation takes one process-wide lock, and requests
// that each open a connection at the same time queue on it. The setting only takes before the
// library initialises itself (the first connection); later it is refused and nothing changes.
void turn_off_sqlite_memory_statistics() {
    [[maybe_unused]] static const int done = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace

std::expected<Connection, SqliteError> open_sqlite_connection(const std::filesystem::path& path,
                                                              int flags) {
    turn_off_sqlite_memory_statistics();
    const Result<std::string> name = path_to_utf8(path);
    if (!name)
        return std::unexpected(SqliteError{0, name.error().message});
    if (name->find('\0') != std::string::npos) {
        return std::unexpected(SqliteError{0, "path contains NUL byte(s)"});
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name->c_str(), &db, flags, nullptr);
    Connection connection(db);  // owns the handle from here on, also a half-opened one
    if (db == nullptr)
        return std::unexpected(SqliteError{rc, sqlite3_errstr(rc)});
    if (rc != SQLITE_OK)
        return std::unexpected(last_sqlite_error(db));
    if (sqlite3_extended_result_codes(db, 1) != SQLITE_OK ||
        sqlite3_busy_timeout(db, kSettingsDbBusyTimeoutMs) != SQLITE_OK) {
        return std::unexpected(last_sqlite_error(db));
    }
    return connection;
}

Result<Connection> open_settings_db(const std::filesystem::path& path) {
    std::expected<Connection, SqliteError> connection = open_sqlite_connection(path);
    if (!connection)
        return std::unexpected(connection.error().error());
    return std::move(*connection);
}

void prepare_settings_db_at(const std::filesystem::path& path) {
    std::expected<Connection, SqliteError> connection = open_sqlite_connection(path);
    if (!connection) {
        write_lines(StandardStream::output, connection.error().debug_description() + "\n");
        fatal("failure;");
    }
    // The settings table first, as every build makes it; then the targets table, which an
    // earlier build's database gets here too.
    for (const std::string_view schema : {kSettingsSchema, kTargetsSchema}) {
        char* message = nullptr;
        const int rc = sqlite3_exec(connection->get(), std::string(schema).c_str(), nullptr,
                                    nullptr, &message);
        if (rc != SQLITE_OK) {
            SqliteError failure = last_sqlite_error(connection->get());
            if (message != nullptr)
                failure.message = message;
            sqlite3_free(message);
            fatal(failure.debug_description());
        }
    }
}

void prepare_settings_db() {
    const Result<std::filesystem::path> path = settings_db_path();
    if (!path)
        fatal(SqliteError{0, path.error().message}.debug_description());
    prepare_settings_db_at(*path);
}

}  // namespace oxu
