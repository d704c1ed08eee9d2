cmake_minimum_required(VERSION 3.25)
# Reads the program's symbols the window module uses (its undefined symbols of
# the zarvo namespaces) and writes them as a linker script of EXTERN lines and
# as a list for --export-dynamic-symbol-list. Files are rewritten only when
# what they say changes, so the program is relinked only then.
execute_process(COMMAND ${NM} -D --undefined-only --format=just-symbols ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
list(FILTER symbols INCLUDE REGEX "5zarvo")
list(SORT symbols)
set(script "")
set(exports "{\n")
foreach(symbol IN LISTS symbols)
  string(APPEND script "EXTERN(${symbol})\n")
  string(APPEND exports "  ${symbol};\n")
endforeach()
string(APPEND exports "};\n")
file(CONFIGURE OUTPUT ${SCRIPT} CONTENT "${script}" @ONLY)
file(CONFIGURE OUTPUT ${LIST} CONTENT "${exports}" @ONLY)
