# Strict warnings for the project's own targets: ruvaro_warnings(target)
function(ruvaro_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough)
  if(RUVARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
