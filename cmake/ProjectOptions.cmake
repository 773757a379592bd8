# Shared compile settings: every target of the project calls gi_target_options.

set(GI_SANITIZE "" CACHE STRING "Sanitizers: empty, address (ASan+UBSan) or thread")
include(StaticDependencies)

function(gi_target_options target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
    -Wimplicit-fallthrough)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false positives on std containers under -O2 (known optimiser noise), and
    # -Wrestrict ones on std::string under -O3 (the release preset).
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -Wno-dangling-reference
                           -Wno-restrict)
  endif()
endfunction()

if(GI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(GI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# A test that embeds a JVM runs with this environment. The JVM handles its own SIGSEGVs (implicit
# null checks, safepoints), so AddressSanitizer must leave them to it, and what the JVM allocates
# for itself is not ours to report as leaks.
set(GI_JVM_TEST_ENVIRONMENT "ASAN_OPTIONS=handle_segv=0:detect_leaks=0:abort_on_error=1")

# gi_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [JVM_TESTS FILTER]): one GoogleTest binary,
# each test its own CTest entry so that ctest -j spreads them over the cores. The tests that the
# gtest filter JVM_TESTS selects embed a JVM and get its environment; the others keep the preset's.
function(gi_add_test name)
  cmake_parse_arguments(ARG "" "JVM_TESTS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  gi_target_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_JVM_TESTS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS "${ARG_LABELS}")
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${ARG_JVM_TESTS}"
    PROPERTIES LABELS "${ARG_LABELS}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${ARG_JVM_TESTS}"
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${GI_JVM_TEST_ENVIRONMENT}")
endfunction()

# gi_add_bench(NAME SOURCES ... LIBS ...): one Google Benchmark binary, run by `make bench`.
function(gi_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  gi_target_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY GI_BENCHMARKS ${name})
endfunction()

# Adds every immediate subfolder of `folder` (relative to the current source dir) that has a
# CMakeLists.txt, so that a new test, benchmark or fuzz folder joins the build by existing.
macro(gi_add_subfolders folder)
  file(GLOB _gi_children LIST_DIRECTORIES true CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*)
  list(SORT _gi_children)
  foreach(_gi_child IN LISTS _gi_children)
    if(IS_DIRECTORY ${_gi_child} AND EXISTS ${_gi_child}/CMakeLists.txt)
      add_subdirectory(${_gi_child})
    endif()
  endforeach()
endmacro()
