# Installs the build into an empty prefix and checks that every file the
# build installs landed there: the program and tools (as executables),
# the desktop entry (consistent with them, and valid when
# desktop-file-validate is at hand) and the icon.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DFILES=<a|b|...> -P check_install.cmake
#
# FILES are paths below the prefix, separated by |.

cmake_minimum_required(VERSION 3.22)

string(REPLACE "|" ";" files "${FILES}")
if(NOT files)
    message(FATAL_ERROR "No files to check (FILES is empty)")
endif()
foreach(file IN LISTS files)
    # An absolute install folder would ignore the prefix and write into the system.
    if(IS_ABSOLUTE "${file}")
        message(FATAL_ERROR "${file} is installed to an absolute path; the trial install only checks relative install folders")
    endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(missing "")
set(desktop "")
set(programs "")
set(icons "")
foreach(file IN LISTS files)
    set(path "${PREFIX}/${file}")
    if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
        list(APPEND missing "${file}")
        continue()
    endif()
    file(SIZE "${path}" size)
    if(size EQUAL 0)
        list(APPEND missing "${file} (empty)")
        continue()
    endif()
    get_filename_component(name "${file}" NAME)
    get_filename_component(stem "${file}" NAME_WE)
    if(file MATCHES "/applications/[^/]+\\.desktop$")
        set(desktop "${path}")
    elseif(file MATCHES "/icons/hicolor/[^/]+/apps/")
        list(APPEND icons "${stem}")
    elseif(file MATCHES "\\.so$")
        # A module the program loads: an ELF file, not run by itself.
        file(READ "${path}" magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46")
            list(APPEND missing "${file} (not a shared object)")
        endif()
    else()
        # A program: an ELF file someone may run.
        file(READ "${path}" magic LIMIT 4 HEX)
        if(NOT magic STREQUAL "7f454c46")
            list(APPEND missing "${file} (not an executable program)")
        endif()
        execute_process(COMMAND test -x "${path}" RESULT_VARIABLE not_executable)
        if(NOT not_executable EQUAL 0)
            list(APPEND missing "${file} (not executable)")
        endif()
        list(APPEND programs "${name}")
    endif()
endforeach()
if(missing)
    list(JOIN missing "\n  " listing)
    message(FATAL_ERROR "Not installed under ${PREFIX}:\n  ${listing}\ncmake --install said:\n${out}")
endif()

if(desktop)
    # The menu entry starts an installed program and shows an installed icon.
    file(STRINGS "${desktop}" exec REGEX "^Exec=")
    file(STRINGS "${desktop}" icon REGEX "^Icon=")
    string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
    string(REGEX REPLACE "^Icon=" "" icon "${icon}")
    if(NOT exec IN_LIST programs)
        message(FATAL_ERROR "${desktop} starts '${exec}', which is not installed (installed: ${programs})")
    endif()
    if(NOT icon IN_LIST icons)
        message(FATAL_ERROR "${desktop} shows the icon '${icon}', which is not installed (installed: ${icons})")
    endif()
    find_program(validate desktop-file-validate)
    if(validate)
        execute_process(COMMAND ${validate} ${desktop} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "desktop-file-validate rejects ${desktop}:\n${said}")
        endif()
    endif()
endif()

list(LENGTH files count)
message(STATUS "${count} files installed under ${PREFIX}: ${files}")
