# Precompiled headers: what most translation units of a target parse again and again is parsed
# once per target. GoogleTest and the standard library come first in every test source. Beast
# and Asio are not precompiled: in the HTTP machinery, the sources that use them saved less than
# the header cost to build plus what loading it added to the sources that do not (measured in
# bench/README.md, "Build time"). Included after every target is defined; a target that is not
# part of this build (the fuzz targets without OXU_FUZZ, the Windows drivers on Linux) is
# skipped. A new source of these targets gets the header with no change here.
#
# The compiler cache keeps working: scripts/lib.sh gives ccache the sloppiness that precompiled
# headers need. -DOXU_PCH=OFF builds without them, to check that each source still names the
# headers it uses.
option(OXU_PCH "Precompile the headers most sources of a target share" ON)

# Headers for a test program: the test framework and the heavier standard headers the tests use.
set(OXU_PCH_TEST_HEADERS <gtest/gtest.h> <chrono> <filesystem> <optional> <string> <thread>
    <vector>)

function(oxu_precompile_headers target)
    if(OXU_PCH AND TARGET ${target})
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

foreach(test_program unit_tests http_tests e2e_tests load_tests tray_window_test
                     fuzz_oracle_test)
    oxu_precompile_headers(${test_program} ${OXU_PCH_TEST_HEADERS})
endforeach()
