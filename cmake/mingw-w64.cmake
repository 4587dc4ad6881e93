# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, which std::thread
# needs). Use: cmake --toolchain cmake/mingw-w64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
set(CMAKE_C_COMPILER ${OXU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OXU_MINGW_TRIPLE}-g++-posix)
# Resource scripts (.rc: the icon, version information) go through windres.
set(CMAKE_RC_COMPILER ${OXU_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH ${OXU_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is self-contained: the C++ runtime, libgcc and winpthread are linked in, so no
# DLL has to travel beside the .exe (and the tests run under Wine without a DLL search path).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the test programs through Wine; the wrapper refuses to run outside the throw-away
# prefix that scripts/wine-session.sh makes.
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
