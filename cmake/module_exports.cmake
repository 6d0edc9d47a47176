# Writes the dynamic list of a program that a module of its own resolves against: every symbol
# the module names (the ones it needs, and the ones it defines that the program may define too,
# such as the shared copy of an inline function's static), so that the program exports those
# names and no others.
#   cmake -DNM=<nm> -DMODULE=<module.so> -DOUTPUT=<list file> -P module_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${NM}" -D --format=just-symbols "${MODULE}"
                OUTPUT_VARIABLE names RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" names "${names}")
list(FILTER names EXCLUDE REGEX "@|^$")
list(REMOVE_DUPLICATES names)
list(SORT names)
list(JOIN names ";\n  " body)
file(WRITE "${OUTPUT}.new" "{\n  ${body};\n};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
