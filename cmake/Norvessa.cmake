# Shared build functions: every module uses these so warnings, sanitizers and test
# registration are the same everywhere.

set(NORVESSA_WARNINGS -Wall -Wextra -Wpedantic)
if(NORVESSA_WERROR)
  list(APPEND NORVESSA_WARNINGS -Werror)
endif()
# GCC 12 at -O3 (the release build) reports `"text" + std::string` as an overlapping memcpy inside libstdc++
# (GCC bug 105329): which unit trips it depends only on how the optimiser inlines a batch.
# The warning stays shown; it no longer fails the build.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND NORVESSA_WARNINGS -Wno-error=restrict)
endif()
# Clang reports libstdc++ 12's own call of the deprecated std::get_temporary_buffer (inside
# std::stable_sort) against the code that sorts. The warning stays shown; GCC, which builds
# the release program, still fails on any deprecated call of ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND NORVESSA_WARNINGS -Wno-error=deprecated-declarations)
endif()

# A debug build carries full debug information, and every test executable that links the
# server carries its own copy: uncompressed, the debug and sanitizer builds together filled a
# CI disk. Compressed sections (read by gdb, addr2line and the sanitizers' symbolizer alike)
# and thin archives, which point at the objects instead of copying them, keep a build folder
# near a third of its size.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-gz)
  add_link_options(-gz)
  # Executables of a debug build are linked at a fixed address. A position-independent test
  # executable carries a relocation for every pointer in its data (the sanitizer's descriptors
  # of each global, vtables, tables), which the loader applies at every start, writing every
  # page of that data: a sanitized test executable spent about three seconds starting before
  # its first test, and ctest starts one for each test. The release program stays
  # position-independent.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
# A build that is thrown away once its tests have run (CI's) needs file and line for a
# backtrace or a sanitizer report, not the types and locals a debugger reads: with line tables
# only, the template-heavy units (the sync kinds, the App's bindings) compile about a fifth
# faster. GCC takes the last -g level given, so this overrides the build type's -g.
option(NORVESSA_DEBUG_LINE_TABLES "Debug information as line tables only" OFF)
if(NORVESSA_DEBUG_LINE_TABLES AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-g1)
endif()
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

if(NORVESSA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # A sanitizer report needs file and line for each frame, which the line tables alone give;
  # the types and locals of full debug information are for a debugger, which the debug
  # build serves. Measured on the heaviest units, this saves about a tenth of their time.
  # (GCC takes the last -g level given, so this overrides the build type's -g.)
  add_compile_options(-g1)
endif()

# Precompiled headers. Nearly every source includes the JSON library, fmt and a dozen
# standard headers (and every test GoogleTest), which cost more to parse than most of our
# own files. One host target compiles them once for libraries and one for tests; every other
# target reuses that header, since all of them share the same flags. Libraries and test
# executables need separate hosts: GCC refuses a header compiled with -fPIC in a -fPIE unit.
# Left off: with unity batches each header is already parsed once per batch, and the time
# goes to instantiating templates, which a precompiled header does not save. Measured on a
# library batch of the debug build it saved at most 3 percent; on a test batch it cost time.
option(NORVESSA_PCH "Use precompiled headers for the heavy shared headers" OFF)
if(NORVESSA_PCH)
  # GCC uses the header only in units with the same predefined macros; the GTK and GLib
  # flags bring -pthread (and with it _REENTRANT), so every unit is compiled with it.
  add_compile_options(-pthread)
endif()
set(NORVESSA_PCH_HEADERS
    <nlohmann/json.hpp> <fmt/format.h>
    <algorithm> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory>
    <mutex> <optional> <set> <span> <string> <string_view> <unordered_map> <utility>
    <variant> <vector>)
set(NORVESSA_PCH_TEST_HEADERS ${NORVESSA_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

function(nv_pch_headers_for_cxx out)
  set(result)
  foreach(h IN LISTS ARGN)
    list(APPEND result "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

if(NORVESSA_PCH AND NOT TARGET nv_pch_library_host)
  set(pch_source "${CMAKE_BINARY_DIR}/pch/pch_host.cpp")
  file(WRITE "${pch_source}.tmp" "// Compiles the shared precompiled header; holds no code.\n")
  file(COPY_FILE "${pch_source}.tmp" "${pch_source}" ONLY_IF_DIFFERENT)
  set(pch_test_main "${CMAKE_BINARY_DIR}/pch/pch_test_host.cpp")
  file(WRITE "${pch_test_main}.tmp"
       "// Compiles the tests' precompiled header; holds no code.\nint main() { return 0; }\n")
  file(COPY_FILE "${pch_test_main}.tmp" "${pch_test_main}" ONLY_IF_DIFFERENT)

  nv_pch_headers_for_cxx(lib_headers ${NORVESSA_PCH_HEADERS})
  add_library(nv_pch_library_host STATIC "${pch_source}")
  target_compile_options(nv_pch_library_host PRIVATE ${NORVESSA_WARNINGS})
  target_link_libraries(nv_pch_library_host PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
  target_precompile_headers(nv_pch_library_host PRIVATE ${lib_headers})

  nv_pch_headers_for_cxx(test_headers ${NORVESSA_PCH_TEST_HEADERS})
  add_executable(nv_pch_test_host "${pch_test_main}")
  target_compile_options(nv_pch_test_host PRIVATE ${NORVESSA_WARNINGS})
  target_link_libraries(nv_pch_test_host PRIVATE fmt::fmt nlohmann_json::nlohmann_json GTest::gtest
                        GTest::gmock)
  target_precompile_headers(nv_pch_test_host PRIVATE ${test_headers})
endif()

# nv_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# Builds static library nv_<name> with alias norvessa::<name>. Headers are included
# from the backend root, so a header is named by its path ("core/base/error.h").
function(nv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(nv_${name} STATIC ${ARG_SOURCES})
  add_library(norvessa::${name} ALIAS nv_${name})
  target_include_directories(nv_${name} PUBLIC "${CMAKE_SOURCE_DIR}/backend" "${CMAKE_SOURCE_DIR}")
  target_compile_options(nv_${name} PRIVATE ${NORVESSA_WARNINGS})
  target_link_libraries(nv_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  if(NORVESSA_PCH)
    # The shared header is compiled with fmt's and the JSON library's settings (fmt defines
    # FMT_SHARED), and GCC uses it only in units with the same definitions.
    target_link_libraries(nv_${name} PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
    target_precompile_headers(nv_${name} REUSE_FROM nv_pch_library_host)
  endif()
endfunction()

# The test script runs the unit tests once, under the sanitizers, which also catch what a
# plain debug run would: its debug build then builds and runs the integration tests only.
option(NORVESSA_UNIT_TESTS "Build the unit tests by default and register them with CTest" ON)

# The integration tests count cores in halves, and the test script runs them with two ctest
# jobs a core: a browser file mostly waits on the program, Chromium and Node in turn and takes
# one slot, half a core; every other integration test takes kNvCore slots for each core it
# keeps busy. Counted whole, two browser files on a two-core machine left a core idle while
# the tests that keep one busy waited for a slot.
set(kNvCore 2)

# nv_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [INTEGRATION] [TIMEOUT s] [PROCESSORS n])
# One GoogleTest executable per module; every TEST becomes a CTest test. Unit tests carry
# the label "unit" (the sanitizer preset runs those), integration tests "integration".
# PROCESSORS: the cores a test keeps busy (the programs it starts), so ctest -j runs fewer
# beside it; an integration test's are counted in kNvCore slots each.
function(nv_test name)
  cmake_parse_arguments(ARG "INTEGRATION" "TIMEOUT;PROCESSORS" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/backend" "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${NORVESSA_WARNINGS})
  target_compile_definitions(${name} PRIVATE
      NORVESSA_SHARED_DATA_DIR="${NORVESSA_SHARED_DATA_DIR}"
      NORVESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NORVESSA_PCH)
    target_link_libraries(${name} PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
    target_precompile_headers(${name} REUSE_FROM nv_pch_test_host)
  endif()
  if(ARG_INTEGRATION)
    set(kind integration)
  else()
    set(kind unit)
    # The sanitizer preset builds only these (the target "unit_tests").
    set_property(GLOBAL APPEND PROPERTY NORVESSA_UNIT_TEST_TARGETS ${name})
    if(NOT NORVESSA_UNIT_TESTS)
      # Still defined (a custom target may run one), but neither built by default nor run.
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  if(kind STREQUAL "integration")
    math(EXPR ARG_PROCESSORS "${ARG_PROCESSORS} * ${kNvCore}")
  endif()
  if(NORVESSA_GROUPED_TESTS AND kind STREQUAL "unit")
    nv_test_shards(${name} "${kind};${ARG_LABELS}" ${ARG_TIMEOUT} ${ARG_PROCESSORS} ${ARG_SOURCES})
    return()
  endif()
  gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${kind};${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                 PROCESSORS ${ARG_PROCESSORS})
endfunction()

# A sanitized executable pays for its start and exit (the sanitizers' set-up, the leak check
# over the whole heap) about a quarter of a second: run one process per test, the unit
# tests spent more on that than on themselves. With this option a unit-test executable runs
# as a few ctest tests, each a GoogleTest shard of about kNvTestsPerShard tests in one
# process; a failed shard's output names its failed tests.
option(NORVESSA_GROUPED_TESTS "Run the unit tests of an executable in a few processes" OFF)
set(kNvTestsPerShard 16)

# A shard's time limit is a test's, or 900 s where that is less: it runs many.
function(nv_test_shards name labels timeout processors)
  if(timeout LESS 900)
    set(timeout 900)
  endif()
  set(count 0)
  foreach(src IN LISTS ARGN)
    file(READ "${src}" text)
    string(REGEX MATCHALL "(^|\n)(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(" hits "${text}")
    list(LENGTH hits n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  math(EXPR shards "(${count} + ${kNvTestsPerShard} - 1) / ${kNvTestsPerShard}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}/${i} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name}/${i} PROPERTIES
        LABELS "${labels}" TIMEOUT ${timeout} PROCESSORS ${processors}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# nv_executable(<name> SOURCES ... [DEPS ...])
function(nv_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/backend" "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${NORVESSA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# The resource embedder is a small host program, so large files (the built interface,
# catalogues) are turned into sources quickly and byte-exactly.
if(NOT TARGET nv_embedgen)
  add_executable(nv_embedgen "${CMAKE_SOURCE_DIR}/cmake/embedgen.cpp")
  target_compile_options(nv_embedgen PRIVATE ${NORVESSA_WARNINGS})
endif()

# nv_embed(<name> NAMESPACE <c++ namespace> BASE_DIR <dir> FILES <file>...)
# Makes library nv_<name> whose header "<name>.h" declares, in the given namespace,
#   std::optional<std::string_view> Find(std::string_view name);
#   std::span<const norvessa::embed::Resource> All();
# A resource's name is its path relative to BASE_DIR with "/" separators.
function(nv_embed name)
  cmake_parse_arguments(ARG "" "NAMESPACE;BASE_DIR" "FILES" ${ARGN})
  set(out_dir "${CMAKE_BINARY_DIR}/embedded/${name}")
  set(out_cpp "${out_dir}/${name}.cpp")
  set(out_h "${out_dir}/${name}.h")
  set(pairs)
  foreach(f IN LISTS ARG_FILES)
    get_filename_component(abs "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH rel "${ARG_BASE_DIR}" "${abs}")
    list(APPEND pairs "${rel}=${abs}")
    list(APPEND deps "${abs}")
  endforeach()
  set(list_file "${out_dir}/${name}.list")
  string(REPLACE ";" "\n" pairs_text "${pairs}")
  file(WRITE "${list_file}.tmp" "${pairs_text}\n")
  file(COPY_FILE "${list_file}.tmp" "${list_file}" ONLY_IF_DIFFERENT)
  add_custom_command(
      OUTPUT "${out_cpp}" "${out_h}"
      COMMAND nv_embedgen "${out_cpp}" "${out_h}" "${ARG_NAMESPACE}" "${list_file}"
      DEPENDS nv_embedgen "${list_file}" ${deps}
      COMMENT "Embedding resources of ${name}"
      VERBATIM)
  add_library(nv_${name} STATIC "${out_cpp}")
  add_library(norvessa::${name} ALIAS nv_${name})
  target_include_directories(nv_${name} PUBLIC "${out_dir}" "${CMAKE_SOURCE_DIR}/backend")
endfunction()
