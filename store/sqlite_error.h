// What a failed SQLite call (or a failed step around one) reports, before it becomes a store error.
#pragma once

#include <string>

#include "platform/error.h"

struct sqlite3;

namespace oxu {

struct SqliteError {
    int code = 0;         // SQLite's extended result code; 0 for a failure that is not SQLite's
    std::string message;  // SQLite's message, or ours for a failure that is not SQLite's

    // The store error callers see: the message alone.
    Error error() const { return Error{message}; }

    // Several indented lines: kind, result code and message, for standard output and fatal
    // errors. No line feed at the end.
    std::string debug_description() const;
};

// The latest failure on `db`, as SQLite reports it.
SqliteError last_sqlite_error(sqlite3* db);

// The name of a result code's primary kind, such as "SQLITE_BUSY" for 5 or 517.
std::string sqlite_code_name(int code);

}  // namespace oxu
