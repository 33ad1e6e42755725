# Shared build functions: every module uses these so warnings, sanitizers and test
# registration are the same everywhere.

set(NORVESSA_WARNINGS -Wall -Wextra -Wpedantic)
if(NORVESSA_WERROR)
  list(APPEND NORVESSA_WARNINGS -Werror)
endif()

if(NORVESSA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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
endfunction()

# nv_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [INTEGRATION])
# One GoogleTest executable per module; every TEST becomes a CTest test. Unit tests carry
# the label "unit" (the sanitizer preset runs those), integration tests "integration".
function(nv_test name)
  cmake_parse_arguments(ARG "INTEGRATION" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/backend" "${CMAKE_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${NORVESSA_WARNINGS})
  target_compile_definitions(${name} PRIVATE
      NORVESSA_SHARED_DATA_DIR="${NORVESSA_SHARED_DATA_DIR}"
      NORVESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_INTEGRATION)
    set(kind integration)
  else()
    set(kind unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${kind};${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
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
