# Writes the dynamic list of the symbols a module leaves undefined: linked with it, an executable
# exports just what the module takes from it, not every symbol it has. Each symbol exported costs
# every library's relocations at each start, which look in the executable first.
# Usage: cmake -DNM=nm -DMODULE=module.so -DOUTPUT=list -P ModuleImports.cmake
execute_process(
  COMMAND ${NM} --dynamic --undefined-only --without-symbol-versions --format=posix ${MODULE}
  OUTPUT_VARIABLE listing
  COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(list "{\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" symbol "${line}")
  string(APPEND list "  ${symbol};\n")
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUTPUT}.new "${list}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
