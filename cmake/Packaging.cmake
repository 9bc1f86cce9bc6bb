# Debian packages (`cpack -G DEB` in the build folder), one per install component:
#   libwatchparty<soversion>   runtime: the host-facing libraries and the QML module
#   libwatchparty-dev          development: headers, link names and the CMake package
#   watchparty-party-server    server: the create-party service, the media-server configuration helper,
#                              the systemd units and their example settings
# Dependencies are written out: the QML module's imports (and the modules those import), the rlottie
# library the reaction player opens on first use and the GStreamer elements of the networked client
# are invisible to dpkg-shlibdeps. Each package carries its copyright file and changelog; the runtime
# package its shlibs (and the ldconfig trigger), so that what links it depends on it.
set(CPACK_PACKAGE_NAME watchparty)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "WatchParty")
set(CPACK_PACKAGE_CONTACT "WatchParty maintainers <maintainers@watchparty.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Watch-party panel for streaming applications")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(wp_runtime_package libwatchparty${WP_SOVERSION})
set(wp_same_version "${wp_runtime_package} (= ${PROJECT_VERSION})")
set(wp_qt "(>= ${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${wp_runtime_package})
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Watch-party panel: libraries and the QML module WatchParty")
string(JOIN ", " CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "libc6" "libstdc++6" "libgcc-s1" "libglib2.0-0"
    "libqt6core6 ${wp_qt}" "libqt6gui6 ${wp_qt}" "libqt6network6 ${wp_qt}" "libqt6qml6 ${wp_qt}"
    "libqt6quick6 ${wp_qt}" "libqt6svg6 ${wp_qt}" "libqt6websockets6 ${wp_qt}"
    "qml6-module-qtqml" "qml6-module-qtqml-workerscript" "qml6-module-qtquick" "qml6-module-qtquick-layouts"
    "qml6-module-qtquick-templates" "qml6-module-qtquick-window" "qml6-module-qt5compat-graphicaleffects"
    "librlottie0-1" "libssl3"
    "libgstreamer1.0-0" "libgstreamer-plugins-base1.0-0" "libgstreamer-plugins-bad1.0-0")
string(JOIN ", " CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-base" "gstreamer1.0-plugins-good" "gstreamer1.0-plugins-bad" "gstreamer1.0-nice")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libwatchparty-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Watch-party panel: headers and the CMake package WatchParty")
string(JOIN ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${wp_same_version}" "qt6-base-dev ${wp_qt}" "qt6-declarative-dev ${wp_qt}" "qt6-svg-dev ${wp_qt}"
    "qt6-websockets-dev ${wp_qt}")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME watchparty-party-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "Watch-party party server: the create-party service, media servers and relay as systemd units")
# The units run Janus and coturn; the maintainer scripts make the user they run as.
string(JOIN ", " CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS
    "${wp_same_version}" "libqt6core6 ${wp_qt}" "libqt6network6 ${wp_qt}" "janus" "coturn" "openssl" "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/server/postinst ${PROJECT_SOURCE_DIR}/packaging/server/prerm
    ${PROJECT_SOURCE_DIR}/packaging/server/postrm)

# Every package's copyright file and changelog (a native package's: changelog.gz), whose latest entry
# must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog wp_changelog_top LIMIT_COUNT 1)
if(NOT wp_changelog_top MATCHES "^watchparty \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${wp_changelog_top}\", not an entry for ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(component runtime development server)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

include(CPack)
