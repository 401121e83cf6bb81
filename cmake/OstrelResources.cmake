# The page, its scripts, the encyclopedia content and the five fonts, compiled
# into the plug-in. The fonts come from the npm packages and are copied under
# the names the page asks for.

set(_ostrel_npm "${CMAKE_CURRENT_SOURCE_DIR}/node_modules")
set(_ostrel_font_dir "${CMAKE_CURRENT_BINARY_DIR}/ostrel-fonts")

set(_ostrel_fonts
    "@fontsource-variable/oswald/files/oswald-latin-wght-normal.woff2|Oswald-Variable.woff2"
    "@fontsource/barlow-condensed/files/barlow-condensed-latin-300-normal.woff2|BarlowCondensed-Light.woff2"
    "@fontsource/barlow-condensed/files/barlow-condensed-latin-400-normal.woff2|BarlowCondensed-Regular.woff2"
    "@fontsource/barlow-condensed/files/barlow-condensed-latin-500-normal.woff2|BarlowCondensed-Medium.woff2"
    "@fontsource/barlow-condensed/files/barlow-condensed-latin-600-normal.woff2|BarlowCondensed-SemiBold.woff2")

set(_ostrel_font_outputs)
foreach(entry IN LISTS _ostrel_fonts)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 from)
    list(GET parts 1 to)
    if(NOT EXISTS "${_ostrel_npm}/${from}")
        message(FATAL_ERROR "Font ${_ostrel_npm}/${from} is missing: run npm ci in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    add_custom_command(OUTPUT "${_ostrel_font_dir}/${to}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${_ostrel_font_dir}"
        COMMAND ${CMAKE_COMMAND} -E copy "${_ostrel_npm}/${from}" "${_ostrel_font_dir}/${to}"
        DEPENDS "${_ostrel_npm}/${from}"
        VERBATIM)
    list(APPEND _ostrel_font_outputs "${_ostrel_font_dir}/${to}")
endforeach()

set(_ostrel_page_files
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/plugin-ui.html"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/almanex.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/content.json"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/sweep-scope.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/css/panel.css"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/css/dialogs.css"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/css/preset-browser.css"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/css/choice-dialogs.css"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/css/context-menu.css"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/css/almanex.css"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/values.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/knob.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/bridge.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/panel.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/value-entry.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/preset-browser.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/dialogs.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/context-menu.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/start.js"
    "${CMAKE_CURRENT_SOURCE_DIR}/Resources/js/static-layers.js")
foreach(f IN LISTS _ostrel_page_files)
    if(NOT EXISTS "${f}")
        message(FATAL_ERROR "Resource ${f} is missing")
    endif()
endforeach()

juce_add_binary_data(OstrelResources
    HEADER_NAME OstrelBinaryData.h
    NAMESPACE OstrelBinaryData
    SOURCES ${_ostrel_page_files} ${_ostrel_font_outputs})
