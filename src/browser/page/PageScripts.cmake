# Joins the page's script files into one C++ source (run by cmake -P at build
# time): the scroll map, and the page layer called with the scroll map and the
# marks' style sheet, each as a raw string. Nothing is joined at run time.
#   cmake -DLAYER=... -DSCROLL_MAP=... -DMARKS=... -DOUT=... -P PageScripts.cmake
file(READ "${LAYER}" layer)
file(READ "${SCROLL_MAP}" scrollMap)
file(READ "${MARKS}" marks)
string(STRIP "${layer}" layer)
string(STRIP "${scrollMap}" scrollMap)
# The style sheet as a script string.
string(REPLACE "\\" "\\\\" marks "${marks}")
string(REPLACE "\"" "\\\"" marks "${marks}")
string(REPLACE "\n" "\\n" marks "${marks}")
set(delimiter "RUVARO_JS")
foreach(text IN ITEMS "${layer}" "${scrollMap}" "${marks}")
  string(FIND "${text}" ")${delimiter}\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a page script holds the raw string's end )${delimiter}\"")
  endif()
endforeach()
set(source "// Made by PageScripts.cmake from the files in src/browser/page; not to be edited.
#include \"browser/PageScripts.h\"

namespace ruvaro::browser {

const char* const kScrollMapSource = R\"${delimiter}(${scrollMap})${delimiter}\";

const char* const kPageLayerSource = R\"${delimiter}(${layer}(${scrollMap},
\"${marks}\");
)${delimiter}\";

}  // namespace ruvaro::browser
")
# Written only when it changed, so that an unchanged script builds nothing.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL source)
  file(WRITE "${OUT}" "${source}")
endif()
