# Fixes the build timestamp at configure time into a generated source, so ordinary builds do not
# recompile anything for it. SOURCE_DATE_EPOCH (seconds since 1970) gives reproducible builds.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(_oxu_date_args -d "@$ENV{SOURCE_DATE_EPOCH}")
else()
    set(_oxu_date_args)
endif()
execute_process(
    COMMAND date ${_oxu_date_args} +%Y-%m-%dT%H:%M:%S.%N%:z
    OUTPUT_VARIABLE OXU_BUILD_TIMESTAMP
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _oxu_date_result)
if(NOT _oxu_date_result EQUAL 0
   OR NOT OXU_BUILD_TIMESTAMP MATCHES
      "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+[+-][0-9][0-9]:[0-9][0-9]$")
    message(FATAL_ERROR "cannot form the build timestamp with 'date' (got '${OXU_BUILD_TIMESTAMP}')")
endif()
message(STATUS "Build timestamp: ${OXU_BUILD_TIMESTAMP}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_timestamp.cpp.in
               ${CMAKE_CURRENT_BINARY_DIR}/build_timestamp.cpp @ONLY)
set(OXU_BUILD_TIMESTAMP_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/build_timestamp.cpp)
