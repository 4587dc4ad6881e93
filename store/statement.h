// A prepared SQLite statement, finalised when the owner goes away.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/settings_db.h"
#include "store/sqlite_error.h"

struct sqlite3_stmt;

namespace oxu {

class Statement {
  public:
    // Compiles the first statement of `sql` on `connection`, which must outlive it.
    static std::expected<Statement, SqliteError> prepare(const Connection& connection,
                                                         std::string_view sql);

    // Compiles `sql` and runs it up to its first row: the statement standing on that row, or
    // nullopt when it has none (it has then run to its end).
    static std::expected<std::optional<Statement>, SqliteError> first_row(
        const Connection& connection, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds UTF-8 text (copied) to the 1-based parameter `index`.
    std::expected<void, SqliteError> bind_text(int index, std::string_view text);
    // Binds an integer, or SQL NULL, to the 1-based parameter `index`.
    std::expected<void, SqliteError> bind_integer(int index, std::int64_t value);
    std::expected<void, SqliteError> bind_null(int index);

    enum class Step { row, done };

    // Runs the statement up to its next row, or to its end.
    std::expected<Step, SqliteError> step();

    // The text of column `index` (0-based) of the current row. A value of any other type (null,
    // a number, a blob) is an error naming the column and what it holds.
    std::expected<std::string, SqliteError> column_text(int index) const;
    // The integer of column `index`; any other type is an error as for column_text.
    std::expected<std::int64_t, SqliteError> column_integer(int index) const;
    // Whether column `index` of the current row holds SQL NULL.
    bool column_is_null(int index) const;

  private:
    Statement(sqlite3* db, sqlite3_stmt* statement) noexcept : db_(db), statement_(statement) {}
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

}  // namespace oxu
