# One way to add a test program:
#   ruvaro_add_test(NAME name SOURCES a.cpp ... [LIBS ...] [INCLUDES ...] [DEFINES ...]
#                   LABEL unit|gui|e2e [TIMEOUT seconds] [GTEST])
# builds the executable test_<name> with the project's warnings. GTEST discovers
# each GoogleTest case as its own CTest test (they run in parallel under `unit`);
# otherwise the program is one CTest test named <name> (Qt Test programs).
# Labels: unit needs no display; gui and e2e need one and run under
# scripts/with-display.sh, one at a time.
include(GoogleTest)

function(ruvaro_add_test)
  cmake_parse_arguments(T "GTEST" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  if(NOT T_NAME OR NOT T_SOURCES OR NOT T_LABEL)
    message(FATAL_ERROR "ruvaro_add_test needs NAME, SOURCES and LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(target test_${T_NAME})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS})
  if(T_INCLUDES)
    target_include_directories(${target} PRIVATE ${T_INCLUDES})
  endif()
  if(T_DEFINES)
    target_compile_definitions(${target} PRIVATE ${T_DEFINES})
  endif()
  ruvaro_warnings(${target})
  if(T_GTEST)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  else()
    add_test(NAME ${T_NAME} COMMAND ${target})
    set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# A test that runs a script (shell or Python) against the built program:
#   ruvaro_add_script_test(NAME name LABEL e2e [TIMEOUT seconds] COMMAND ...)
function(ruvaro_add_script_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 240)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()
