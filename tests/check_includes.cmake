# Checks that the source folders depend one way: app/ wires the
# subsystems and ui/ shows app's state, so nothing below them includes
# their headers, app/ does not include ui/, and common/ includes no other
# folder. Denies by default: a folder it does not know is a subsystem.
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

# Every folder under the root is checked, a new one too, without editing
# this file. Only common/, app/ and ui/ are special:
#   common/   includes no other folder of the tree;
#   app/      wires the subsystems and may include any of them, not ui/;
#   ui/       shows app's state and may include anything;
#   any other folder is a subsystem: it may include common/ and other
#             subsystems, never app/ or ui/.
# An include counts when its first part names a folder of the tree.
file(GLOB tree_entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
set(tree_folders "")
foreach(entry IN LISTS tree_entries)
    if(IS_DIRECTORY "${root}/${entry}")
        list(APPEND tree_folders "${entry}")
    endif()
endforeach()
foreach(folder IN LISTS tree_folders)
    if(folder STREQUAL "common")
        set(forbidden_${folder} ${tree_folders})
        list(REMOVE_ITEM forbidden_${folder} common)
    elseif(folder STREQUAL "app")
        set(forbidden_${folder} ui)
    elseif(folder STREQUAL "ui")
        set(forbidden_${folder} "")
    else()
        set(forbidden_${folder} app ui)
    endif()
endforeach()
# The instruments' lines and their readings know no display: the
# presenter in app/ puts readings on it.
foreach(folder IN ITEMS serial position gpsd)
    if(folder IN_LIST tree_folders)
        list(APPEND forbidden_${folder} display)
    endif()
endforeach()

file(GLOB_RECURSE sources LIST_DIRECTORIES false "${root}/*.h" "${root}/*.cpp")
list(SORT sources)

set(violations "")
set(checked 0)
foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel "${root}" "${source}")
    string(REGEX MATCH "^[^/]+" folder "${rel}")
    if(rel STREQUAL folder)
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
