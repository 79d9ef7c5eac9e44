# Installation: the program, its menu entry and icon, and the tools.
# Every installed file is also recorded in the global property
# LUMORA_INSTALLED_FILES (paths below the prefix), which the install test
# checks after a trial install.

function(_lumora_record_installed path)
    set_property(GLOBAL APPEND PROPERTY LUMORA_INSTALLED_FILES "${path}")
endfunction()

# The program with its desktop entry and icon (share/applications,
# share/icons/hicolor), so that menus and launchers show it.
function(lumora_install_program target)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/data/lumora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/lumora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    _lumora_record_installed("${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
    _lumora_record_installed("${CMAKE_INSTALL_DATADIR}/applications/lumora.desktop")
    _lumora_record_installed("${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps/lumora.svg")
endfunction()

# Installs one tool next to the program. Call it for each executable in
# tools/; lumora_install_tools_in() installs any that were left out.
function(lumora_install_tool target)
    get_property(done GLOBAL PROPERTY LUMORA_INSTALLED_TOOLS)
    if(target IN_LIST done)
        return()
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY LUMORA_INSTALLED_TOOLS ${target})
    _lumora_record_installed("${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
endfunction()

# Every executable defined in the folder `dir` is a tool to install.
function(lumora_install_tools_in dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            lumora_install_tool(${target})
        endif()
    endforeach()
endfunction()

# A module the program loads at run time, in its own folder below the
# library folder, where the program looks for it.
function(lumora_install_module target)
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/lumora)
    _lumora_record_installed("${CMAKE_INSTALL_LIBDIR}/lumora/$<TARGET_FILE_NAME:${target}>")
endfunction()
