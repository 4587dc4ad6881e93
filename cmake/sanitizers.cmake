# Instrumented builds of the whole tree, tests included, each in a build folder of its own:
#   -DOXU_SANITIZE=address,undefined   AddressSanitizer (leaks included) and UBSan
#   -DOXU_SANITIZE=thread              ThreadSanitizer
#   -DOXU_FUZZ=ON                      coverage for libFuzzer and the targets of tests/fuzz
#                                      (clang only; combine with address,undefined)
# Every finding stops the program: UBSan does not recover, and the other sanitizers stop at the
# first report when run with halt_on_error=1 (scripts/test.sh sets their options).
set(OXU_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as -fsanitize= takes them: address,undefined or thread")
option(OXU_FUZZ "Instrument for libFuzzer and build the fuzz targets (clang)" OFF)

if(OXU_SANITIZE OR OXU_FUZZ)
    if(WIN32)
        message(FATAL_ERROR "OXU_SANITIZE and OXU_FUZZ are for the Linux build")
    endif()
    # Frame pointers and line tables keep the reports' stacks whole and readable. -O1 (after the
    # build type's -O2, so it wins) is what the sanitizers are made for, and compiles the
    # instrumented code in about 40 % less time.
    add_compile_options(-fno-omit-frame-pointer -g1 -O1)
endif()

if(OXU_SANITIZE)
    add_compile_options(-fsanitize=${OXU_SANITIZE} -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${OXU_SANITIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # The instrumentation blurs GCC's flow analysis into false "may be used uninitialized"
        # reports inside std::function and Beast; the uninstrumented builds keep the warning.
        # Set on oxu_warnings, after its -Wall, so that it holds for the project's code.
        target_compile_options(oxu_warnings INTERFACE -Wno-maybe-uninitialized)
        if(OXU_SANITIZE MATCHES "thread")
            # ThreadSanitizer cannot see the fences Asio puts around handlers (GCC says so for
            # each one); the mutex of Asio's queue, which it does see, orders the same accesses.
            target_compile_options(oxu_warnings INTERFACE -Wno-tsan)
        endif()
    endif()
endif()

if(OXU_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "OXU_FUZZ needs clang (libFuzzer), e.g. CXX=clang++-19")
    endif()
    # The libraries get coverage counters; each fuzz target links libFuzzer's main itself.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
