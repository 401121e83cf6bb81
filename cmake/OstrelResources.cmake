# The page as it is served: everything under Resources/ at its own path, plus
# the fonts, which come from the npm packages (package.json's "pageFonts" maps
# each served path to its package file). All of it is staged in the build tree
# and compiled into the plug-in as one zip archive; the editor serves the
# archive's entries by path. The binary-data step alone would keep only base
# names, so two files of the same name in different folders would collide.

set(_ostrel_resources "${CMAKE_CURRENT_SOURCE_DIR}/Resources")
set(_ostrel_npm "${CMAKE_CURRENT_SOURCE_DIR}/node_modules")
set(_ostrel_page_root "${CMAKE_CURRENT_BINARY_DIR}/ostrel-page")
set(_ostrel_page_zip "${CMAKE_CURRENT_BINARY_DIR}/ostrel-page.zip")

# A file added to the folder re-runs the configure step.
file(GLOB_RECURSE _ostrel_page_files CONFIGURE_DEPENDS RELATIVE "${_ostrel_resources}" "${_ostrel_resources}/*")
# Editor back-ups and hidden files are not part of the page.
list(FILTER _ostrel_page_files EXCLUDE REGEX "(^|/)\\.|~$")
list(SORT _ostrel_page_files)

set(_ostrel_staged)
set(_ostrel_served)
# Copies FROM to the page's path SERVED in the staging folder.
function(_ostrel_stage from served)
    get_filename_component(dir "${_ostrel_page_root}/${served}" DIRECTORY)
    add_custom_command(OUTPUT "${_ostrel_page_root}/${served}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
        COMMAND ${CMAKE_COMMAND} -E copy "${from}" "${_ostrel_page_root}/${served}"
        DEPENDS "${from}"
        VERBATIM)
    set(_ostrel_staged ${_ostrel_staged} "${_ostrel_page_root}/${served}" PARENT_SCOPE)
    set(_ostrel_served ${_ostrel_served} "${served}" PARENT_SCOPE)
endfunction()

foreach(rel IN LISTS _ostrel_page_files)
    _ostrel_stage("${_ostrel_resources}/${rel}" "${rel}")
endforeach()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/package.json")
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/package.json" _ostrel_package)
string(JSON _ostrel_font_count LENGTH "${_ostrel_package}" pageFonts)
math(EXPR _ostrel_font_last "${_ostrel_font_count} - 1")
foreach(i RANGE ${_ostrel_font_last})
    string(JSON to MEMBER "${_ostrel_package}" pageFonts ${i})
    string(JSON from GET "${_ostrel_package}" pageFonts "${to}")
    if(NOT EXISTS "${_ostrel_npm}/${from}")
        message(FATAL_ERROR "Font ${_ostrel_npm}/${from} is missing: run npm ci in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    if(EXISTS "${_ostrel_resources}/${to}")
        message(FATAL_ERROR "Resources/${to} would be served twice: fonts come from the npm packages")
    endif()
    _ostrel_stage("${_ostrel_npm}/${from}" "${to}")
endforeach()

# A fixed time stamp keeps the archive, and the code compiled from it, the same
# from one build to the next.
add_custom_command(OUTPUT "${_ostrel_page_zip}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${_ostrel_page_zip}"
    COMMAND ${CMAKE_COMMAND} -E tar cf "${_ostrel_page_zip}" --format=zip "--mtime=2000-01-01 00:00:00 UTC" -- ${_ostrel_served}
    WORKING_DIRECTORY "${_ostrel_page_root}"
    DEPENDS ${_ostrel_staged}
    VERBATIM)

juce_add_binary_data(OstrelResources
    HEADER_NAME OstrelBinaryData.h
    NAMESPACE OstrelBinaryData
    SOURCES "${_ostrel_page_zip}")
