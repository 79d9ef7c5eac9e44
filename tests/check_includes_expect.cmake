# Runs check_includes.cmake on a tree that breaks the rules and compares
# the file:line entries it reports with a list of expected ones, so that
# a check that fails for the wrong reason, misses an include or reports
# an allowed one does not pass.
#
#   cmake -DSOURCE_ROOT=<tree> -DEXPECTED=<file> -P check_includes_expect.cmake

cmake_minimum_required(VERSION 3.22)

execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${SOURCE_ROOT} -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(status EQUAL 0)
    message(FATAL_ERROR "The include check passed on ${SOURCE_ROOT}, which breaks the rules:\n${out}")
endif()

string(REGEX MATCHALL "\n[ ]*[^ \n:]+:[0-9]+: includes " entries "${out}")
set(reported "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\n[ ]*([^ \n:]+:[0-9]+): includes $" "\\1" entry "${entry}")
    list(APPEND reported "${entry}")
endforeach()

file(STRINGS "${EXPECTED}" expected)
list(SORT reported)
list(SORT expected)
if(NOT reported STREQUAL expected)
    set(missed ${expected})
    list(REMOVE_ITEM missed ${reported})
    set(extra ${reported})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "The include check reported the wrong lines.\n"
        "Not reported: ${missed}\nReported but allowed: ${extra}\nIts output:\n${out}")
endif()
list(LENGTH reported count)
message(STATUS "All ${count} expected includes reported, nothing else")
