# Cross-building the core, the platform layer and their tests for 64-bit Windows with Debian's
# MinGW-w64 (package g++-mingw-w64-x86-64-posix: the POSIX thread model that std::thread needs).
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The test programs run under wine64 (see QuivoWindows.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUIVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUIVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUIVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUIVO_MINGW_TRIPLE}-windres)

# Headers and libraries of the target system only; programs (node, npm, wine) of the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUIVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no MinGW runtime DLLs to copy beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
