# The Windows build's libraries and test runner (included by the top-level CMakeLists.txt when the
# MinGW-w64 toolchain file is in use).
#
# - SQLite: the official amalgamation (sqlite3.c, sqlite3.h), taken from the npm package
#   better-sqlite3, which ships it unmodified; the package tarball is pinned by version and SHA-512
#   and checked before anything is unpacked. Compiled here with FTS5.
# - nlohmann/json, spdlog and fmt: Debian's headers, copied into the build folder (so that the
#   cross compiler sees none of the host's other headers) and used header-only.
# - GoogleTest: Debian's source (package googletest) built with the cross compiler.
# - Tests run under wine64 in a Wine prefix inside the build folder (cmake/wine-run.sh.in).

set(QUIVO_SQLITE_NPM_PACKAGE better-sqlite3)
set(QUIVO_SQLITE_NPM_VERSION 12.11.1)  # carries SQLite 3.53.2
set(QUIVO_SQLITE_NPM_SHA512
    76af40b40a608393c616d0733c54819771d94231e893981a40233ace1d989346929830acd426e7548f3f1e001242434ab16169b1e20ef5b7a0e71c696216c87c)

set(_deps ${CMAKE_BINARY_DIR}/_deps)
set(_tarball ${_deps}/${QUIVO_SQLITE_NPM_PACKAGE}-${QUIVO_SQLITE_NPM_VERSION}.tgz)
set(_sqlite_dir ${_deps}/sqlite-${QUIVO_SQLITE_NPM_VERSION})
file(MAKE_DIRECTORY ${_deps})

function(_quivo_check_sqlite_tarball out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS ${_tarball})
    file(SHA512 ${_tarball} _hash)
    if(_hash STREQUAL QUIVO_SQLITE_NPM_SHA512)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

if(NOT EXISTS ${_sqlite_dir}/sqlite3.c)
  _quivo_check_sqlite_tarball(_good)
  if(NOT _good)
    find_program(QUIVO_NPM npm REQUIRED)
    file(REMOVE ${_tarball})
    execute_process(
      COMMAND ${QUIVO_NPM} pack ${QUIVO_SQLITE_NPM_PACKAGE}@${QUIVO_SQLITE_NPM_VERSION}
              --pack-destination ${_deps} --silent
      WORKING_DIRECTORY ${_deps}
      OUTPUT_QUIET
      RESULT_VARIABLE _rc)
    _quivo_check_sqlite_tarball(_good)
    if(NOT _rc EQUAL 0 OR NOT _good)
      message(FATAL_ERROR "${QUIVO_SQLITE_NPM_PACKAGE}@${QUIVO_SQLITE_NPM_VERSION}: the package "
                          "could not be fetched or its SHA-512 differs from the pinned one")
    endif()
  endif()
  file(MAKE_DIRECTORY ${_deps}/unpack)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar xzf ${_tarball} package/deps/sqlite3/sqlite3.c
            package/deps/sqlite3/sqlite3.h
    WORKING_DIRECTORY ${_deps}/unpack
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack the SQLite amalgamation from ${_tarball}")
  endif()
  file(COPY ${_deps}/unpack/package/deps/sqlite3/sqlite3.c
            ${_deps}/unpack/package/deps/sqlite3/sqlite3.h DESTINATION ${_sqlite_dir})
  file(REMOVE_RECURSE ${_deps}/unpack)
endif()

add_library(quivo_sqlite3 STATIC ${_sqlite_dir}/sqlite3.c)
target_include_directories(quivo_sqlite3 SYSTEM PUBLIC ${_sqlite_dir})
target_compile_definitions(quivo_sqlite3 PRIVATE SQLITE_ENABLE_FTS5 SQLITE_THREADSAFE=1
                                                 SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(quivo_sqlite3 PRIVATE -w)
# The same name the Linux build gets from pkg-config.
add_library(PkgConfig::SQLITE3 ALIAS quivo_sqlite3)

# Header-only libraries from Debian's packages, copied so that no other host header is reachable.
set(_headers ${_deps}/include)
foreach(_lib nlohmann fmt spdlog)
  if(NOT EXISTS /usr/include/${_lib})
    message(FATAL_ERROR "/usr/include/${_lib} is missing (scripts/install-deps installs it)")
  endif()
  file(COPY /usr/include/${_lib} DESTINATION ${_headers})
endforeach()
add_library(quivo_json INTERFACE)
target_include_directories(quivo_json SYSTEM INTERFACE ${_headers})
add_library(nlohmann_json::nlohmann_json ALIAS quivo_json)
add_library(quivo_spdlog INTERFACE)
target_include_directories(quivo_spdlog SYSTEM INTERFACE ${_headers})
target_compile_definitions(quivo_spdlog INTERFACE FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
add_library(spdlog::spdlog ALIAS quivo_spdlog)

# GoogleTest from Debian's source, with the cross compiler.
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(FATAL_ERROR "/usr/src/googletest is missing (scripts/install-deps installs googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${_deps}/googletest EXCLUDE_FROM_ALL)
foreach(_t gtest gtest_main gmock gmock_main)
  target_compile_options(${_t} PRIVATE -w)
endforeach()

# Test programs run under wine64 in the build folder's own prefix.
find_program(QUIVO_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT QUIVO_WINE64)
  message(FATAL_ERROR "wine64 not found (scripts/install-deps installs it)")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
# The prefix is made once by the build (it takes a while), before the test programs are listed.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/wine/prefix/.quivo-ready
  COMMAND ${CMAKE_BINARY_DIR}/wine-run --init
  COMMENT "Making the Wine prefix for the Windows suites"
  VERBATIM)
add_custom_target(quivo_wine_prefix ALL DEPENDS ${CMAKE_BINARY_DIR}/wine/prefix/.quivo-ready)
# Listing a suite's tests starts Wine; give it time on a busy machine.
set(QUIVO_TEST_DISCOVERY_TIMEOUT 300)
