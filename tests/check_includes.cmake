# Checks that the source folders depend one way: app/ wires the
# subsystems and ui/ shows app's state, so nothing below them includes
# their headers, and app/ does not include ui/.
#
#   cmake -DSOURCE_ROOT=<src folder> -P check_includes.cmake
#
# Fails with one line per offending #include (file:line) when a rule is
# broken. Includes are read as written: "app/X.h", <ui/X.h>, and relative
# ones like "../ui/X.h" all count.

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_ROOT)
    message(FATAL_ERROR "Set SOURCE_ROOT to the folder to check (-DSOURCE_ROOT=.../src)")
endif()
get_filename_component(root "${SOURCE_ROOT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "SOURCE_ROOT ${root} is not a folder")
endif()
get_filename_component(shown_base "${root}" DIRECTORY)

# Folder -> folders it must not include from.
set(lower_folders display serial plot fix map journal)
foreach(folder IN LISTS lower_folders)
    set(forbidden_${folder} app ui)
endforeach()
# common/ holds what every folder may use, so it uses none of them.
set(forbidden_common app ui display serial plot fix map journal)
set(forbidden_app ui)

file(GLOB_RECURSE sources LIST_DIRECTORIES false "${root}/*.h" "${root}/*.cpp")
list(SORT sources)

set(violations "")
set(checked 0)
foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel "${root}" "${source}")
    string(REGEX MATCH "^[^/]+" folder "${rel}")
    if(rel STREQUAL folder OR NOT DEFINED forbidden_${folder})
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    get_filename_component(source_dir "${source}" DIRECTORY)

    # One list element per line. Characters that CMake lists treat
    # specially are swapped out first so that line numbers stay exact.
    file(READ "${source}" text)
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\r" "" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")

    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
            continue()
        endif()
        set(included "${CMAKE_MATCH_1}")
        # Which folder of the tree the header is in: relative paths are
        # resolved from the including file, others from the root.
        if(included MATCHES "^\\.\\.?/")
            get_filename_component(target "${source_dir}/${included}" ABSOLUTE)
            file(RELATIVE_PATH target_rel "${root}" "${target}")
        else()
            set(target_rel "${included}")
        endif()
        string(REGEX MATCH "^[^/]+/" target_folder "${target_rel}")
        string(REGEX REPLACE "/$" "" target_folder "${target_folder}")
        if(target_folder AND target_folder IN_LIST forbidden_${folder})
            file(RELATIVE_PATH shown "${shown_base}" "${source}")
            list(APPEND violations "  ${shown}:${number}: includes ${included} (${folder}/ must not depend on ${target_folder}/)")
        endif()
    endforeach()
endforeach()

if(checked EQUAL 0)
    message(FATAL_ERROR "No sources under ${root} in the checked folders: wrong SOURCE_ROOT?")
endif()
if(violations)
    list(LENGTH violations count)
    list(JOIN violations "\n" listing)
    message(FATAL_ERROR "${count} include(s) against the dependency direction "
        "(app/ and ui/ sit on top, app/ does not include ui/):\n${listing}\n")
endif()
message(STATUS "Include direction: ${checked} files checked, all include downwards")
