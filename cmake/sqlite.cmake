# SQLite as the target SQLite::SQLite3: Debian's library on Linux; on Windows the pinned
# amalgamation (fetched and checked by scripts/fetch-sqlite.sh), compiled with our own options.
if(WIN32)
    set(OXU_SQLITE_DIR "" CACHE PATH
        "Folder holding sqlite3.c and sqlite3.h; empty: fetch the pinned amalgamation")
    set(sqlite_dir ${OXU_SQLITE_DIR})
    if(NOT sqlite_dir)
        set(sqlite_dir ${CMAKE_BINARY_DIR}/_deps/sqlite3)
        if(NOT EXISTS ${sqlite_dir}/sqlite3.c OR NOT EXISTS ${sqlite_dir}/sqlite3.h)
            execute_process(
                COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-sqlite.sh ${sqlite_dir}
                RESULT_VARIABLE fetch_result)
            if(NOT fetch_result EQUAL 0)
                message(FATAL_ERROR "Fetching the SQLite amalgamation failed (see above)")
            endif()
        endif()
    endif()
    file(STRINGS ${sqlite_dir}/sqlite3.h sqlite_version_line
         REGEX "^#define SQLITE_VERSION +\"[0-9.]+\"")
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" OXU_SQLITE_VERSION "${sqlite_version_line}")

    add_library(oxu_sqlite3 STATIC ${sqlite_dir}/sqlite3.c)
    target_include_directories(oxu_sqlite3 SYSTEM PUBLIC ${sqlite_dir})
    # SQLITE_THREADSAFE=2: the mutexes of the library itself stay, but connections opened with
    # SQLITE_OPEN_NOMUTEX go without theirs; each connection is used by one thread only.
    target_compile_definitions(oxu_sqlite3 PRIVATE
        SQLITE_THREADSAFE=2
        SQLITE_DEFAULT_MEMSTATUS=0
        SQLITE_DQS=0
        SQLITE_OMIT_DEPRECATED
        SQLITE_OMIT_LOAD_EXTENSION
        SQLITE_OMIT_SHARED_CACHE
        SQLITE_USE_URI=1
        SQLITE_WIN32_MALLOC)
    # Third-party code: its warnings are not ours to fix.
    target_compile_options(oxu_sqlite3 PRIVATE -w)
    add_library(SQLite::SQLite3 ALIAS oxu_sqlite3)
else()
    find_package(SQLite3 REQUIRED)
    set(OXU_SQLITE_VERSION ${SQLite3_VERSION})
endif()
message(STATUS "SQLite ${OXU_SQLITE_VERSION}")
