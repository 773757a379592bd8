# The app links its libraries statically where the distribution ships their archives: each shared
# library costs every start its loading and the binding of its symbols (libstdc++ and ICU alone
# bound some 2500 at each start, half of a start's time). Tests, benchmarks and the sanitizer
# builds keep the shared libraries.

# gi_dependency(NAME SHARED targets... ARCHIVES names... [WITH libraries...]): the interface
# target gi_NAME, which links the archives (lib<name>.a, in the order given, then the WITH
# libraries they need) into a target whose GI_STATIC_DEPENDENCIES property is true, and the SHARED
# targets into every other. Where an archive is missing, every target gets the shared ones.
function(gi_dependency name)
  cmake_parse_arguments(ARG "" "" "SHARED;ARCHIVES;WITH" ${ARGN})
  add_library(gi_${name}_shared INTERFACE)
  target_link_libraries(gi_${name}_shared INTERFACE ${ARG_SHARED})
  set(archives)
  foreach(archive IN LISTS ARG_ARCHIVES)
    find_library(GI_ARCHIVE_${archive} NAMES lib${archive}.a)
    if(NOT GI_ARCHIVE_${archive})
      message(STATUS "No lib${archive}.a: the app links ${name} as a shared library")
      set(archives)
      break()
    endif()
    list(APPEND archives ${GI_ARCHIVE_${archive}})
  endforeach()
  add_library(gi_${name}_static INTERFACE)
  if(archives)
    target_link_libraries(gi_${name}_static INTERFACE ${archives} ${ARG_WITH})
    # The headers stay those of the shared targets: the same library either way.
    foreach(shared IN LISTS ARG_SHARED)
      get_target_property(includes ${shared} INTERFACE_INCLUDE_DIRECTORIES)
      if(includes)
        target_include_directories(gi_${name}_static SYSTEM INTERFACE ${includes})
      endif()
    endforeach()
  else()
    target_link_libraries(gi_${name}_static INTERFACE ${ARG_SHARED})
  endif()
  add_library(gi_${name} INTERFACE)
  target_link_libraries(gi_${name} INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:GI_STATIC_DEPENDENCIES>>,gi_${name}_static,gi_${name}_shared>")
endfunction()

# gi_link_statically(target): links the target's dependencies declared with gi_dependency, and the
# C++ runtime, statically. The unwinder stays the shared libgcc_s: an exception thrown in a module
# with a C++ runtime of its own is unwound by one unwinder through both. Not under the sanitizers,
# whose runtimes must interpose on the shared C++ runtime (operator new, the exception machinery).
function(gi_link_statically target)
  if(NOT GI_SANITIZE STREQUAL "")
    return()
  endif()
  set_target_properties(${target} PROPERTIES GI_STATIC_DEPENDENCIES ON)
  target_link_options(${target} PRIVATE -static-libstdc++)
endfunction()

# gi_link_runtime_privately(target): a module loaded by an app that gi_link_statically linked, and
# so exports no C++ runtime, gets a C++ runtime of its own, kept to itself so that no library
# loaded with it binds to it. Under the sanitizers the app keeps the shared one, and so does the
# module.
function(gi_link_runtime_privately target)
  if(NOT GI_SANITIZE STREQUAL "")
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -Wl,--exclude-libs,ALL)
endfunction()
