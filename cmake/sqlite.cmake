# SQLite: Debian's library on Linux; on Windows the amalgamation fetched by
# scripts/fetch-sqlite.sh (checked against a pinned SHA-256), compiled with our own options.
if(WIN32)
    set(OXU_SQLITE_DIR ${PROJECT_SOURCE_DIR}/deps/sqlite3 CACHE PATH "Folder holding sqlite3.c and sqlite3.h")
    if(NOT EXISTS ${OXU_SQLITE_DIR}/sqlite3.c)
        message(FATAL_ERROR "${OXU_SQLITE_DIR}/sqlite3.c is missing: run scripts/fetch-sqlite.sh")
    endif()
    add_library(oxu_sqlite3 STATIC ${OXU_SQLITE_DIR}/sqlite3.c)
    target_include_directories(oxu_sqlite3 SYSTEM PUBLIC ${OXU_SQLITE_DIR})
    # Connections are opened without SQLite's mutex and used by one thread each.
    target_compile_definitions(oxu_sqlite3 PRIVATE
        SQLITE_THREADSAFE=2
        SQLITE_DEFAULT_MEMSTATUS=0
        SQLITE_DQS=0
        SQLITE_OMIT_DEPRECATED
        SQLITE_OMIT_LOAD_EXTENSION
        SQLITE_OMIT_SHARED_CACHE
        SQLITE_USE_URI=1
        SQLITE_WIN32_MALLOC)
    target_compile_options(oxu_sqlite3 PRIVATE -w)
    add_library(SQLite::SQLite3 ALIAS oxu_sqlite3)
else()
    find_package(SQLite3 REQUIRED)
endif()
