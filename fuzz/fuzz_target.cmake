# gi_add_fuzzer(NAME SOURCES a.cpp LIBS lib1 lib2): one libFuzzer binary under ASan and UBSan. The
# libraries it exercises are instrumented too, so that their branches guide the fuzzer and their
# memory accesses are checked. Only the `fuzz` preset (clang) builds these.
include_guard(GLOBAL)

# clang 14 cannot emit the function-type checks for coroutines built with coverage
# ("Cannot represent a difference across sections"), so that one check is left out.

function(gi_instrument_for_fuzzing target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                           -fno-sanitize-recover=undefined -fno-sanitize=function
                                           -fno-omit-frame-pointer)
endfunction()

function(gi_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  gi_target_options(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
                                         -fno-sanitize-recover=undefined -fno-sanitize=function
                                         -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  foreach(library IN LISTS ARG_LIBS)
    if(TARGET ${library})
      get_target_property(_gi_imported ${library} IMPORTED)
      if(NOT _gi_imported)
        gi_instrument_for_fuzzing(${library})
      endif()
    endif()
  endforeach()
endfunction()
