/*
 * Wraps one compiled SQLite statement through its life: prepare compiles it, the bind calls fill
 * its parameters, step runs it row by row, and the column calls read the row it stands on. The
 * object owns the statement handle but only borrows the connection, which it needs to fetch the
 * error after a failed call. A failure comes back as a SqliteError value.
 */
#include "store/statement.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

namespace oxu {

std::expected<Statement, SqliteError> Statement::prepare(const Connection& connection,
                                                         std::string_view sql) {
    // SQLite takes the length as an int, and a negative one would make it read up to a zero byte
    // instead.
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected(SqliteError{SQLITE_TOOBIG, "statement text too long"});
    }
    sqlite3_stmt* statement = nullptr;
    // The length is passed because a string_view need not end in a zero byte. The null last
    // argument drops the position where the first statement ends, so further text goes unnoticed.
    const int rc = sqlite3_prepare_v2(connection.get(), sql.data(), static_cast<int>(sql.size()),
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite leaves the handle null on failure, and finalising null does nothing.
        sqlite3_finalize(statement);
        return std::unexpected(last_sqlite_error(connection.get()));
    }
    // Empty text or a lone comment compiles to SQLITE_OK with no handle, so the connection has no
    // error to report and one is made here.
    if (statement == nullptr) {
        return std::unexpected(SqliteError{SQLITE_MISUSE, "no statement in the text"});
    }
    return Statement(connection.get(), statement);
}

std::expected<std::optional<Statement>, SqliteError> Statement::first_row(
    const Connection& connection, std::string_view sql) {
    auto statement = prepare(connection, sql);
    if (!statement)
        return std::unexpected(std::move(statement.error()));
    const auto step = statement->step();
    if (!step)
        return std::unexpected(std::move(step.error()));
    // Returning here finalises the local statement; with a row, it moves out to the caller still
    // open on that row.
    if (*step == Step::done)
        return std::nullopt;
    return std::move(*statement);
}

// The source is left with a null handle, so only one of the two objects finalises the statement.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test, assigning an object to itself would finalise its handle and then keep it.
    if (this != &other) {
        sqlite3_finalize(statement_);
        db_ = other.db_;
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    // The result is ignored: it only repeats a failure that step has already returned.
    sqlite3_finalize(statement_);
}

std::expected<void, SqliteError> Statement::bind_text(int index, std::string_view text) {
    // A null pointer would bind SQL NULL, not empty text.
    const char* bytes = text.data() != nullptr ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite take its own copy before returning, so `text` may go away
    // before the statement runs.
    const int rc =
        sqlite3_bind_text64(statement_, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        return std::unexpected(last_sqlite_error(db_));
    return {};
}

std::expected<void, SqliteError> Statement::bind_integer(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK)
        return std::unexpected(last_sqlite_error(db_));
    return {};
}

std::expected<void, SqliteError> Statement::bind_null(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK)
        return std::unexpected(last_sqlite_error(db_));
    return {};
}

std::expected<Statement::Step, SqliteError> Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return Step::row;
    if (rc == SQLITE_DONE)
        return Step::done;
    return std::unexpected(last_sqlite_error(db_));
}

namespace {

// The error for column `index` of `statement`, whose value is of SQLite's `type`.
SqliteError column_type_error(sqlite3_stmt* statement, int index, int type,
                              std::string_view expected) {
    // SQLite can return a null name when memory runs out, hence the "?" below.
    const char* name = sqlite3_column_name(statement, index);
    const char* held = type == SQLITE_NULL      ? "null"
                       : type == SQLITE_INTEGER ? "an integer"
                       : type == SQLITE_FLOAT   ? "a real number"
                       : type == SQLITE_TEXT    ? "text"
                                                : "a blob";
    return SqliteError{SQLITE_MISMATCH, "column `" + std::string(name != nullptr ? name : "?") +
                                            "` holds " + held + ", expected " +
                                            std::string(expected)};
}

}  // namespace

std::expected<std::string, SqliteError> Statement::column_text(int index) const {
    // The type is asked before the value, since sqlite3_column_text converts in place: the integer
    // 12 would otherwise pass as the text "12".
    const int type = sqlite3_column_type(statement_, index);
    if (type != SQLITE_TEXT)
        return std::unexpected(column_type_error(statement_, index, type, "text"));
    // Text first, then its length: that order keeps the length in UTF-8 bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    const int length = sqlite3_column_bytes(statement_, index);
    if (text == nullptr)
        return std::unexpected(last_sqlite_error(db_));  // out of memory
    // Built from the length, so text with a zero byte inside is kept whole.
    return std::string(text, static_cast<std::size_t>(length));
}

// As strict as column_text: sqlite3_column_int64 alone would turn a null or the text "abc" into 0.
std::expected<std::int64_t, SqliteError> Statement::column_integer(int index) const {
    const int type = sqlite3_column_type(statement_, index);
    if (type != SQLITE_INTEGER)
        return std::unexpected(column_type_error(statement_, index, type, "an integer"));
    return sqlite3_column_int64(statement_, index);
}

bool Statement::column_is_null(int index) const {
    return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

}  // namespace oxu
