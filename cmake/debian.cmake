# Where this build finds what it takes from Debian's packages, in one place. Each is a cache
# variable, so another layout can be named on the command line.
set(OXU_SYSTEM_INCLUDE /usr/include CACHE PATH
    "Folder holding the boost/ and toml++/ headers (libboost-dev, libtomlplusplus-dev)")
set(OXU_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (googletest)")
set(OXU_MINGW_TRIPLE x86_64-w64-mingw32)
set(OXU_MINGW_ROOT /usr/${OXU_MINGW_TRIPLE} CACHE PATH
    "The mingw-w64 target folder (g++-mingw-w64-x86-64-posix)")
