# A configure that finds no JDK stops with a message that says what to do, unless the JNI backend
# is switched off. Run by CTest: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
# -DCXX_COMPILER=... -DC_COMPILER=... -P configure_without_jdk.cmake
string(RANDOM LENGTH 12 suffix)
set(build_dir "${WORK_DIR}/configure-without-jdk-${suffix}")
set(common -S "${SOURCE_DIR}" -B "${build_dir}" -G "${GENERATOR}"
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_DISABLE_FIND_PACKAGE_Java=ON -DGI_BUILD_TESTS=OFF -DGI_BUILD_BENCH=OFF
    -DGI_BUILD_HOSTS=OFF)

function(configure expected_result)
  execute_process(COMMAND "${CMAKE_COMMAND}" ${common} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(output "${output}" PARENT_SCOPE)
  if(expected_result STREQUAL "fails" AND result EQUAL 0)
    file(REMOVE_RECURSE "${build_dir}")
    message(FATAL_ERROR "configured without a JDK:\n${output}")
  elseif(expected_result STREQUAL "succeeds" AND NOT result EQUAL 0)
    file(REMOVE_RECURSE "${build_dir}")
    message(FATAL_ERROR "did not configure with GI_BUILD_JNI=OFF:\n${output}")
  endif()
endfunction()

function(expect_in_output text)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  string(FIND "${flat}" "${text}" at)
  if(at EQUAL -1)
    file(REMOVE_RECURSE "${build_dir}")
    message(FATAL_ERROR "missing \"${text}\" in:\n${output}")
  endif()
endfunction()

configure(fails)
expect_in_output("No JDK found")
expect_in_output("make deps")
expect_in_output("-DGI_BUILD_JNI=OFF")
configure(succeeds -DGI_BUILD_JNI=OFF)
expect_in_output("GI_BUILD_JNI is OFF")
file(REMOVE_RECURSE "${build_dir}")
