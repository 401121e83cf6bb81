# What `make install` and the Debian package put where. One list of files in
# two layouts: "system" under the install prefix (lib/vst3, lib/lv2, bin,
# share), which is also what the package holds, and "user" under the home
# folder, where hosts look without root (~/.vst3, ~/.lv2, ~/.local). The user
# layout is left out of a plain `cmake --install`; scripts/install.sh picks one.

function(ostrel_install_layout component vst3_dir lv2_dir presets_dir bin_dir share_dir)
    install(DIRECTORY "${OSTREL_VST3_BUNDLE}" DESTINATION "${vst3_dir}"
            USE_SOURCE_PERMISSIONS COMPONENT ${component} ${ARGN})
    install(DIRECTORY "${OSTREL_LV2_BUNDLE}" DESTINATION "${lv2_dir}"
            USE_SOURCE_PERMISSIONS COMPONENT ${component} ${ARGN})
    # VST3 hosts search <presets>/<vendor>/<product>/ beside their plug-in folders.
    install(DIRECTORY "${OSTREL_VST3_PRESETS_DIR}/Ostrel" DESTINATION "${presets_dir}"
            COMPONENT ${component} ${ARGN})
    # A command name without the space the framework gives the app's file.
    install(PROGRAMS "$<TARGET_FILE:OstrelWendle_Standalone>" DESTINATION "${bin_dir}"
            RENAME ostrel-wendle COMPONENT ${component} ${ARGN})
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/ostrel-wendle.desktop" DESTINATION "${share_dir}/applications"
            COMPONENT ${component} ${ARGN})
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/ostrel-wendle.svg" DESTINATION "${share_dir}/icons/hicolor/scalable/apps"
            COMPONENT ${component} ${ARGN})
endfunction()

ostrel_install_layout(system lib/vst3 lib/lv2 share/vst3/presets bin share)
ostrel_install_layout(user .vst3 .lv2 .vst3/presets .local/bin .local/share EXCLUDE_FROM_ALL)

# `make package`: a Debian package of the system layout under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-wendle)
set(CPACK_PACKAGE_VENDOR Ostrel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};OstrelWendle;system;/")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vintage resonant filter effect (VST3, LV2 and standalone)")
# The long description under the summary line; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ostrel Wendle is a resonant state-variable filter with analogue-style
saturation whose cutoff is swept by an LFO, stepped by a sample-and-hold
generator or driven by an envelope follower, with a rotary-speaker cabinet,
1x to 8x oversampling and 41 factory presets.

This package holds the VST3 and LV2 plug-ins with their factory presets
and the standalone application, which plays through ALSA or JACK.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ostrel")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The linked libraries are found by dpkg-shlibdeps; the framework opens the
# web view, GTK and the X11 libraries at run time, which no scan of the
# binaries sees, so they are declared. JACK is only for the app.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libwebkit2gtk-4.1-0 | libwebkit2gtk-4.0-37, libgtk-3-0, libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0, libxss1")
# gzip: quick to build and unpack, and the plug-ins compress well enough with it.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
