/*
 * Turns SQLite's result codes and a connection's error state into values and text that outlive the
 * call that failed. last_sqlite_error takes code and message together, and debug_description later
 * names the code through sqlite_code_name.
 */
#include "store/sqlite_error.h"

#include <sqlite3.h>

#include <array>
#include <string_view>

namespace oxu {

std::string sqlite_code_name(int code) {
    // The position is the code, 0 to 28, so the order must not change.
    static constexpr std::array<std::string_view, 29> kPrimary = {
        "SQLITE_OK",       "SQLITE_ERROR",     "SQLITE_INTERNAL", "SQLITE_PERM",
        "SQLITE_ABORT",    "SQLITE_BUSY",      "SQLITE_LOCKED",   "SQLITE_NOMEM",
        "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR",    "SQLITE_CORRUPT",
        "SQLITE_NOTFOUND", "SQLITE_FULL",      "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",
        "SQLITE_EMPTY",    "SQLITE_SCHEMA",    "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS",    "SQLITE_AUTH",
        "SQLITE_FORMAT",   "SQLITE_RANGE",     "SQLITE_NOTADB",   "SQLITE_NOTICE",
        "SQLITE_WARNING",
    };
    // An extended code keeps its primary code in the low byte: 2067 is 0x813, which leaves 19,
    // SQLITE_CONSTRAINT.
    const int primary = code & 0xFF;
    if (primary >= 0 && static_cast<std::size_t>(primary) < kPrimary.size()) {
        return std::string(kPrimary[static_cast<std::size_t>(primary)]);
    }
    // SQLITE_ROW and SQLITE_DONE are 100 and 101, far past the table's end.
    if (primary == SQLITE_ROW)
        return "SQLITE_ROW";
    if (primary == SQLITE_DONE)
        return "SQLITE_DONE";
    return "SQLITE_UNKNOWN";
}

std::string SqliteError::debug_description() const {
    // Code 0 would otherwise be named SQLITE_OK in an error report.
    if (code == 0)
        return "store error\n    message: " + message;
    return "SQLite error\n    kind: " + sqlite_code_name(code) +
           "\n    extended code: " + std::to_string(code) + "\n    message: " + message;
}

SqliteError last_sqlite_error(sqlite3* db) {
    // The message is copied because SQLite's own buffer may change with the next call on the
    // connection.
    return SqliteError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

}  // namespace oxu
