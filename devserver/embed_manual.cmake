# Turns the manual's roff source into an HTML fragment and wraps it in a C++
# function, so the devserver serves the same text as `man tolvane`.
#   cmake -DMANDOC=... -DIN=tolvane.1 -DVERSION=x.y.z -DOUT=manual_page.cpp -P embed_manual.cmake
execute_process(COMMAND ${MANDOC} -T html -O fragment ${IN}
  OUTPUT_VARIABLE html RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mandoc failed on ${IN}: ${err}")
endif()
# A flag and its argument stay together on a narrow screen.
string(REPLACE "</code> <var class=\"Ar\">" "</code>&#160;<var class=\"Ar\">" html "${html}")
string(FIND "${html}" ")tolvane_manual\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the manual's HTML holds the raw string's delimiter")
endif()
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include \"manual_page.h\"\n\n"
  "namespace devserver {\n\nconst char* manualHtml() {\n  return R\"tolvane_manual(${html})tolvane_manual\";\n}\n\n"
  "const char* manualVersion() { return \"${VERSION}\"; }\n\n"
  "}  // namespace devserver\n")
